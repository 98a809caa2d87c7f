// velmora-tool eval: what a `$` reference in a script would give for an expression, for authors
// checking conditions without running the game.
#include <cstdio>
#include <string>

#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunEval(const std::vector<std::string>& args) {
    CVelmoraVariables vars;
    vars.AddQuoteCharacter('\''); // as the engine's store has it
    std::string expression;
    bool haveExpression = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "-set" || a == "-charset") && i + 1 >= args.size()) {
            std::fprintf(stderr, "velmora-tool eval: %s needs a value\n", a.c_str());
            return 1;
        }
        if (a == "-set") {
            // Stored as strings, the way macro parameters and loaded save slots hold values.
            const std::string& assignment = args[++i];
            size_t eq = assignment.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "velmora-tool eval: -set %s: expected name=value\n", assignment.c_str());
                return 1;
            }
            vars.SetString(assignment.substr(0, eq), assignment.substr(eq + 1));
        } else if (a == "-charset") {
            const std::string& name = args[++i];
            if (name != "utf-8" && name != "sjis") {
                std::fprintf(stderr, "velmora-tool eval: -charset %s: expected utf-8 or sjis\n", name.c_str());
                return 1;
            }
            vars.SetCharsetKind(CharsetKindFromName(name));
        } else if (!haveExpression) {
            expression = a;
            haveExpression = true;
        } else {
            std::fprintf(stderr, "velmora-tool eval: unexpected argument \"%s\"\n", a.c_str());
            return 1;
        }
    }
    if (!haveExpression) {
        std::fprintf(stderr, "usage: velmora-tool eval EXPR [-set name=value]... [-charset utf-8|sjis]\n");
        return 1;
    }
    const CVariant* result = vars.Evaluate(expression);
    std::string text = result ? result->GetString() : std::string();
    std::printf("%s\n", text.c_str());
    if (!result) {
        // The script would see "" here; the status tells the author it was an error.
        std::fprintf(stderr, "velmora-tool eval: the expression does not evaluate (a script sees \"\")\n");
        return 1;
    }
    return 0;
}

} // namespace tool
} // namespace velmora
