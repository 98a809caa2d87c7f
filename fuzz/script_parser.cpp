// The scenario parser: any bytes in any of the three character sets, with a line-tag table
// (`tag.ini`) of its own, including the text the pre-processor inserts at line heads and ends.
// Input: charset selector byte, tag.ini (2-byte length), then the script.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CVelmoraParser.h"

VELMORA_FUZZ_TARGET(script_parser) {
    velmora::fuzz::CInputSplitter in(data, size);
    const int32_t charset = in.Byte() % 3;
    const std::string tagIni = in.Part(2);
    const std::string script = in.Rest();
    velmora::CVelmoraParser parser;
    if (!tagIni.empty()) parser.SetTagIni(tagIni, charset);
    parser.Init(script, charset);
    parser.Parse();
    // Parsed blocks go into save data (pending blocks of the caret): they must round-trip.
    velmora::CScriptBlockList blocks = parser.TakeBlocks();
    velmora::CSerializer writer;
    for (const velmora::CScriptBlock& b : blocks)
        writer.WriteObject(b);
    const velmora::CMemoryInfo& blob = writer.Finish();
    velmora::CSerializer reader;
    reader.Load(blob.GetData(), blob.GetSize());
    velmora::CScriptBlock back;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (reader.ReadObject(back)) __builtin_trap();
    return 0;
}
