// The var tag's clock and file functions.
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVarFunctions.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "SCRIPT/VarParameters.h"

namespace velmora {

namespace {
// FileCrc feeds the file to crc32 in reads of this many bytes (1048576) instead of loading it
// whole.
constexpr size_t kCrcBlock = 1 << 20;

// Position of `pattern` in `text` at a character boundary, or npos.
size_t FindWhole(const std::string& text, const std::string& pattern, int32_t kind) {
    const char* end = text.data() + text.size();
    // Stepping by CharLength means positions inside a multibyte character are never tested.
    for (size_t i = 0; i < text.size(); i += CharLength(kind, text.data() + i, end))
        if (text.compare(i, pattern.size(), pattern) == 0) return i;
    return std::string::npos;
}

// Like FindWhole, it matches only at character starts. Text between matches is copied a character
// at a time, and a matched pattern is skipped whole, so a replacement is never rescanned.
std::string ReplaceWhole(const std::string& text, const std::string& pattern, const std::string& replacement,
                         int32_t kind) {
    std::string out;
    const char* end = text.data() + text.size();
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, pattern.size(), pattern) == 0) {
            out += replacement;
            i += pattern.size();
        } else {
            size_t n = CharLength(kind, text.data() + i, end);
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

// std::localtime can return null; a zeroed tm is then returned instead, which FormatDate renders
// as year 1900, month 1, day 0.
std::tm LocalTime(std::time_t t) {
    std::tm zero = {};
    const std::tm* local = std::localtime(&t);
    return local ? *local : zero;
}

std::string Number(const char* format, int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Looks for a file from the save folder when asked, and comes back to the game folder afterwards:
// the way the engine reads its own save files. Construct, check Failed(), and let it go.
class CFolderVisit {
public:
    // With enter false or an empty folder the visit does nothing and never fails. Otherwise an
    // empty back path becomes the current folder, so that folder is the one restored; a nonzero
    // return from SetCurrentDirectory counts as failure.
    CFolderVisit(bool enter, const std::string& folder, const std::string& back) : m_back(back) {
        if (!enter || folder.empty()) return;
        if (m_back.empty()) m_back = Platform::GetCurrentDirectory();
        m_entered = !Platform::SetCurrentDirectory(folder);
        m_failed = !m_entered;
    }
    // Only a successful entry is undone, so a failed visit leaves the current folder as it was.
    ~CFolderVisit() {
        if (m_entered) (void)Platform::SetCurrentDirectory(m_back);
    }
    bool Failed() const { return m_failed; }

private:
    std::string m_back;
    bool m_entered = false;
    bool m_failed = false;
};
} // namespace

std::string CVarFunctions::FormatDate(const std::string& format, const std::tm& time, int32_t charsetKind) {
    std::string out = format.empty() ? std::string("yyyy/MM/dd hh:mm:ss") : format;
    struct Field {
        const char* longForm;
        const char* shortForm;
        int longValue;
        int shortValue;
        const char* shortFormat;
    };
    const int year = time.tm_year + 1900;
    // The short year is year % 100 padded to two digits, so a year ending in 07 gives "07". Long
    // forms are padded with "%04d" for the year and "%02d" for the rest, while the other short
    // forms are unpadded.
    const Field fields[] = {
        {"yyyy", "yy", year, year % 100, "%02d"},
        {"MM", "M", time.tm_mon + 1, time.tm_mon + 1, "%d"},
        {"dd", "d", time.tm_mday, time.tm_mday, "%d"},
        {"hh", "h", time.tm_hour, time.tm_hour, "%d"},
        {"mm", "m", time.tm_min, time.tm_min, "%d"},
        {"ss", "s", time.tm_sec, time.tm_sec, "%d"},
    };
    // Fields are handled in the order listed, and case matters, so "MM" months and "mm" minutes
    // never collide. When the long form occurs, only it is replaced and a short form elsewhere
    // stays literal. With tm_mon 2 and tm_mday 5, "MM/dd" becomes "03/05" and "M/d" becomes "3/5".
    for (const Field& f : fields) {
        if (FindWhole(out, f.longForm, charsetKind) != std::string::npos)
            out = ReplaceWhole(out, f.longForm, Number(f.longForm[0] == 'y' ? "%04d" : "%02d", f.longValue),
                               charsetKind);
        else
            out = ReplaceWhole(out, f.shortForm, Number(f.shortFormat, f.shortValue), charsetKind);
    }
    return out;
}

// A nonzero return from Open means failure, giving "". The hex text has no leading zeros: a CRC of
// 0x00ab12cd prints as "ab12cd", or as "0xAB12CD" with zerox and caps.
std::string CVarFunctions::FileCrc(const std::string& path, bool zerox, bool caps) {
    CFile file;
    if (file.Open(path)) return std::string();
    std::vector<unsigned char> block(kCrcBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        size_t n = file.Read(block.data(), block.size());
        if (n == 0) break;
        crc = crc32(crc, block.data(), static_cast<uInt>(n));
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, caps ? "%X" : "%x", static_cast<unsigned>(crc & 0xFFFFFFFFu));
    return (zerox ? "0x" : "") + std::string(buffer);
}

void CVarFunctions::RunFiles(const std::string& system, const Parameters& parameters, const CContext& context) {
    using namespace varparam;
    CVelmoraVariables& vars = *context.variables;
    const std::string& name = Get(parameters, "name");
    const std::string& file = Get(parameters, "file");

    if (system == "date") {
        std::tm local = LocalTime(std::time(nullptr));
        vars.SetInt(name + ".year", local.tm_year + 1900);
        vars.SetInt(name + ".month", local.tm_mon + 1);
        vars.SetInt(name + ".day", local.tm_mday);
        vars.SetInt(name + ".hour", local.tm_hour);
        vars.SetInt(name + ".minute", local.tm_min);
        vars.SetInt(name + ".second", local.tm_sec);
    } else if (system == "unixtime") {
        // Seconds since the epoch, cut to 32 bits by the cast.
        vars.SetInt(name, static_cast<int32_t>(std::time(nullptr)));
    } else if (system == "file_exist") {
        bool found = false;
        {
            // The inner block ends the file object and then the visit before the result is stored,
            // so the file is closed and the previous folder is back in place first.
            CFolderVisit visit(Flag(parameters, "save"), context.saveDataPath, context.gameDataPath);
            if (!visit.Failed()) {
                // Uses the file factory when there is one, so the lookup is the same as for game
                // files; otherwise a plain CFile is opened.
                std::unique_ptr<CFile> f = context.files ? context.files->Create() : std::make_unique<CFile>();
                found = !f->Open(file);
            }
        }
        vars.SetInt(name, found ? 1 : 0);
    } else if (system == "file_update_time") {
        bool found = false;
        int64_t seconds = 0;
        {
            // Always looks from the save folder when one is set. A plain file that opens is then
            // resolved to a platform path for its modified time, and a failed resolution or time
            // lookup counts as not found.
            CFolderVisit visit(true, context.saveDataPath, context.gameDataPath);
            CFile f;
            if (!visit.Failed() && !f.Open(file)) {
                std::string resolved = Platform::ResolveGamePath(file, context.charsetKind);
                found = !resolved.empty() && !Platform::GetFileModifiedTime(resolved, seconds);
            }
        }
        // When the file is missing, name gets the "noexist" text, or "" when that parameter is
        // absent.
        if (!found) {
            vars.SetString(name, Get(parameters, "noexist"));
            return;
        }
        std::tm local = LocalTime(static_cast<std::time_t>(seconds));
        vars.SetString(name, FormatDate(Get(parameters, "format"), local, context.charsetKind));
    } else if (system == "file_crc") {
        vars.SetString(name, FileCrc(file, Flag(parameters, "zerox"), Flag(parameters, "caps")));
    }
}

} // namespace velmora
