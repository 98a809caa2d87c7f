// Every reader of serialised data: save slots (variables with macro scopes, the caret with its
// pending blocks, icon settings), saveg.dat/system.dat, archive index headers and the raw
// container reads. Input: selector byte, then the blob.
#include <map>
#include <set>
#include <vector>

#include "FILE/CPackFile.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"

namespace {

// Reads nested objects of itself, so a blob can nest as deep as its bytes allow.
class CNested : public velmora::ISerializable {
public:
    void Serialize(velmora::CSerializer&) const override {}
    void Deserialize(velmora::CSerializer& s) override {
        int32_t kind = 0;
        s.ReadInt(kind);
        std::vector<std::string> list;
        std::set<std::string> set;
        std::map<std::string, std::string> map;
        bool flag = false;
        std::string text;
        switch (kind & 7) {
        case 0:
            s.ReadStringList(list, 1);
            break;
        case 1:
            s.ReadStringSet(set, 2);
            break;
        case 2:
            s.ReadStringMap(map, 3);
            break;
        case 3:
            s.ReadBool(flag, 4);
            s.ReadString(text, 5);
            break;
        default: {
            CNested child;
            s.ReadObject(child, static_cast<uint32_t>(kind) >> 3);
            break;
        }
        }
    }
};

} // namespace

VELMORA_FUZZ_TARGET(serializer) {
    using namespace velmora;
    fuzz::CInputSplitter in(data, size);
    const uint8_t selector = in.Byte();
    const std::string blob = in.Rest();
    CSerializer reader(selector < 128);
    reader.Load(blob.data(), static_cast<uint32_t>(blob.size()));
    switch (selector % 6) {
    case 0: {
        CVelmoraVariables vars;
        vars.Deserialize(reader);
        (void)vars.EvaluateToString("a+b");
        break;
    }
    case 1: {
        CVelmoraVariables vars;
        vars.LoadInto(reader, 1);
        break;
    }
    case 2: {
        CVelmora::CCaret caret;
        caret.Deserialize(reader);
        break;
    }
    case 3: {
        CVelmora::CIconInfo icon;
        icon.Deserialize(reader);
        CScriptBlock block;
        block.Deserialize(reader);
        break;
    }
    case 4: {
        CPackFile::CHeader header;
        while (!reader.HasFailed() && reader.Remaining())
            header.Deserialize(reader);
        break;
    }
    default: {
        CNested nested;
        nested.Deserialize(reader);
        break;
    }
    }
    return 0;
}
