// The scenario parser: any bytes in any of the three character sets, with a line-tag table
// (`tag.ini`) of its own, including the text the pre-processor inserts at line heads and ends;
// parsed whole and again in pieces, as a file is parsed while it is read.
// Input: charset selector byte, tag.ini (2-byte length), then the script.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CScript.h"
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
    // Parsed as a file is read, a few blocks at a time, the script holds the same blocks.
    {
        velmora::CVelmoraParser pieces;
        if (!tagIni.empty()) pieces.SetTagIni(tagIni, charset);
        velmora::CScript read;
        pieces.InitInto(read, script.data(), script.size(), charset);
        for (size_t want = 1; !pieces.ParseInto(read, want); want += 1 + want % 3) {
        }
        if (read.ParsedCount() != blocks.size()) __builtin_trap();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const velmora::CScriptBlock b = read.GetBlock(i);
            if (b.type != blocks[i].type || b.line != blocks[i].line || b.command != blocks[i].command ||
                b.parameters != blocks[i].parameters)
                __builtin_trap();
        }
    }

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
