// The expression evaluator behind every `$` reference, through the engine's variable store (macro
// scope, repeated `$` resolution). Input: charset selector byte, then the expression.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SCRIPT/CVelmoraVariables.h"

VELMORA_FUZZ_TARGET(expression) {
    velmora::fuzz::CInputSplitter in(data, size);
    velmora::CVelmoraVariables vars;
    vars.AddQuoteCharacter('\'');
    vars.SetCharsetKind(in.Byte() % 3);
    vars.SetInt("n", 3);
    vars.SetString("s", "text");
    vars.SetString("e", "n+1");
    vars.PushScope();
    vars.TopScope()->SetString("who", "Ann");
    const std::string expression = in.Rest();
    vars.EvaluateToString(expression);
    vars.ResolveParameter("$$" + expression);
    return 0;
}
