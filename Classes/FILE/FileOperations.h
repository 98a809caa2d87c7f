// The engine side of the `file` tag: copy a game file out of the archives, delete a plain file,
// forget the archive indices. The tag handler turns the results into its log messages.
#pragma once

#include <string>

namespace velmora {

enum class ECopyResult {
    Copied,
    SourceNotFound,          // "%s(%d): ファイルが見つかりません。"
    CannotCreateDestination, // "%s(%d): 書き込み先ファイルが作成できません。"
    WriteFailed,             // reading or writing stopped part-way; the partial destination is removed
};

// Opens `source` the way loaders do (plain file, then the archives) and writes its bytes to
// `destination`, creating missing folders; relative paths are relative to the current directory.
ECopyResult CopyGameFile(const std::string& source, const std::string& destination);

// Removes the plain file `target` (backslashes separate folders); true when nothing was removed.
bool DeleteGameFile(const std::string& target);

// Forgets every mounted archive index and every name known to be missing.
void ClearArchiveCache();

} // namespace velmora
