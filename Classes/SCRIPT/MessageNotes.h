// English lines for the engine's Japanese diagnostics. The Japanese text stays exactly as it is (authors
// search for it, tools match it); a reader whose locale is not Japanese gets one English line beneath
// the first message of each kind.
#pragma once

#include <string>

namespace velmora {

// The English line for a message that contains one of the known Japanese texts, or null. `kind` is
// set to a number that is the same for every message of that kind.
const char* EnglishNoteFor(const std::string& message, int& kind);
// True when LC_ALL, else LC_MESSAGES, else LANG names a Japanese locale ("ja", "ja_JP.UTF-8" ...).
bool IsJapaneseLocale();

} // namespace velmora
