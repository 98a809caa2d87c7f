// The var tag's encoding functions: code pages, numeric character references, URL escapes, Base64
// and HMAC-SHA1 (OpenSSL).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

#include "PLATFORM/Platform.h"
#include "SCRIPT/CVarFunctions.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/VarParameters.h"

namespace velmora {

namespace {
// Script names of the convertible encodings and the iconv names they stand for. Shift_JIS is always
// CP932, which keeps 0x5C a backslash and knows the vendor extensions games use.
const char* CodePage(const std::string& name) {
    // Only these four names are known. Any other name, including a different case, yields null,
    // which RunEncoding reports.
    if (name == "sjis") return "CP932";
    if (name == "euc") return "EUC-JP";
    if (name == "jis") return "ISO-2022-JP";
    if (name == "utf8") return "UTF-8";
    return nullptr;
}

// Text that does not convert becomes the empty string rather than a fragment.
std::string Convert(const char* from, const char* to, const std::string& source) {
    // A nonzero return from ConvertEncoding is taken as failure.
    std::string out;
    if (Platform::ConvertEncoding(from, to, source, out)) out.clear();
    return out;
}

// Encodes by range into one to four bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
// Callers pass at most a 16-bit reference or one combined surrogate pair.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "&#digits" or "&#xhex" at `i`: the code modulo 65536 and the index after the digits.
bool ReadReference(const std::string& s, size_t i, uint32_t& code, size_t& next) {
    if (s.compare(i, 2, "&#") != 0) return false;
    size_t j = i + 2;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const size_t digits = j;
    code = 0;
    for (; j < s.size(); ++j) {
        int d = hex ? HexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
        if (d < 0) break;
        // Masking after each digit keeps the code modulo 65536 without overflow, so "&#65601"
        // reads as 65, an "A".
        code = (code * (hex ? 16 : 10) + static_cast<uint32_t>(d)) & 0xFFFF;
    }
    // No digits after "&#" or "&#x" means there is no reference, and the caller copies the '&' as
    // plain text.
    if (j == digits) return false;
    next = j;
    return true;
}
} // namespace

// Copies the text byte by byte and puts the UTF-8 form of its character in place of each
// reference; bytes outside references pass through unchanged.
std::string CVarFunctions::CharacterReferencesToUtf8(const std::string& source) {
    std::string out;
    size_t i = 0;
    while (i < source.size()) {
        uint32_t code;
        size_t next;
        if (!ReadReference(source, i, code, next)) {
            out.push_back(source[i++]);
            continue;
        }
        i = next < source.size() ? next + 1 : next; // the byte after the digits, normally ';'
        // A UTF-16 pair written as two references is one character; a lone half cannot be UTF-8.
        uint32_t low;
        size_t afterLow;
        // Example: "&#xD83D;&#xDE00;" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half
        // followed by anything else becomes U+FFFD, and the text after it is read on its own in
        // the next pass.
        if (code >= 0xD800 && code <= 0xDBFF && ReadReference(source, i, low, afterLow) && low >= 0xDC00 &&
            low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i = afterLow < source.size() ? afterLow + 1 : afterLow;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code != 0) AppendUtf8(out, code); // a zero byte would cut the text short everywhere
    }
    return out;
}

// Keeps ASCII letters, digits and "-._~". Every other byte, including each byte of a multibyte
// character, becomes % and two uppercase hex digits, so "a b" becomes "a%20b".
std::string CVarFunctions::UrlEncode(const std::string& source) {
    std::string out;
    out.reserve(source.size() * 3);
    for (unsigned char c : source) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// '+' becomes a space, and "%XY" becomes one byte from the two characters, read in base 16 by
// strtol. For example, "a+b%41c" gives "a bAc".
std::string CVarFunctions::UrlDecode(const std::string& source) {
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < source.size()) {
            const char digits[3] = {source[i + 1], source[i + 2], '\0'};
            out.push_back(static_cast<char>(std::strtol(digits, nullptr, 16)));
            i += 2;
        } else {
            out.push_back(c); // includes a '%' without two characters after it
        }
    }
    return out;
}

std::string CVarFunctions::Base64Encode(const std::string& source) {
    // EVP_EncodeBlock writes 4 characters for each started 3-byte group plus a terminating NUL, so
    // 5 bytes need 8 characters and 1 more byte. The resize drops the NUL, and an empty source
    // gives "".
    std::string out(4 * ((source.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                            reinterpret_cast<const unsigned char*>(source.data()), static_cast<int>(source.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string CVarFunctions::HmacSha1Base64(const std::string& message, const std::string& key) {
    // When the HMAC call fails and returns null, "" is returned as well. A SHA-1 digest is 20
    // bytes, so a result is 28 Base64 characters.
    if (key.size() < 20) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
        return std::string();
    return Base64Encode(std::string(reinterpret_cast<const char*>(digest), length));
}

void CVarFunctions::RunEncoding(const std::string& system, const Parameters& parameters, const CContext& context) {
    using namespace varparam;
    CVelmoraVariables& vars = *context.variables;
    const std::string& name = Get(parameters, "name");
    const std::string& source = Get(parameters, "source");

    if (system == "convert_encoding") {
        const std::string& from = Get(parameters, "from");
        const std::string& to = Get(parameters, "to");
        // Each check logs and returns before any write, so name keeps its old value.
        if (from.empty() || to.empty()) {
            LogError(context, "[var system=\"convert_encoding\"] "
                              "変換元文字コード(from)または変換先文字コード(to)の指定がありません。");
            return;
        }
        const char* fromPage = CodePage(from);
        if (!fromPage) {
            LogError(context, "[var system=\"convert_encoding\"] 変換元文字コード(from)に未知の文字コードが指定されています。");
            return;
        }
        const char* toPage = CodePage(to);
        // Naming the same encoding for both is rejected with the same message as an unknown
        // target.
        if (!toPage || to == from) {
            LogError(context, "[var system=\"convert_encoding\"] 変換先文字コード(to)に未知の文字コードが指定されています。");
            return;
        }
        vars.SetString(name, Convert(fromPage, toPage, source));
    } else if (system == "to_utf8") {
        // Fixed conversion between CP932 and UTF-8; to_sjis below is the reverse. Like
        // convert_encoding, a failed conversion stores "".
        vars.SetString(name, Convert("CP932", "UTF-8", source));
    } else if (system == "to_sjis") {
        vars.SetString(name, Convert("UTF-8", "CP932", source));
    } else if (system == "character_reference_to_utf8") {
        vars.SetString(name, CharacterReferencesToUtf8(source));
    } else if (system == "url_encode") {
        vars.SetString(name, UrlEncode(source));
    } else if (system == "url_decode") {
        vars.SetString(name, UrlDecode(source));
    } else if (system == "base64_encode") {
        vars.SetString(name, Base64Encode(source));
    } else if (system == "hmac_sha1_base64") {
        vars.SetString(name, HmacSha1Base64(Get(parameters, "message"), Get(parameters, "key")));
    }
}

} // namespace velmora
