/*
 * Maps the engine's Japanese diagnostic messages to English explanation lines, and tells from
 * locale environment variables whether the reader is Japanese. A fixed table pairs a Japanese text
 * fragment with its English note. EnglishNoteFor searches for each fragment as a substring of the
 * message, in table order, so the order of entries decides which note wins. The entry's position
 * comes back as the kind, which lets a caller group messages. IsJapaneseLocale stands apart from
 * the table and reads the environment through Platform.
 */
#include "SCRIPT/MessageNotes.h"

#include <cstring>

#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

// One table entry: a message matches when its bytes contain `japanese` anywhere.
struct Note {
    const char* japanese; // a fixed part of the message that names its kind
    // The one line shown beneath a matching message, in place of translating the whole message.
    const char* english;
};

// More specific texts come before texts they contain.
const Note kNotes[] = {
    {"未知のタグ、または未定義のマクロです。", "unknown tag or undefined macro"},
    {"サーバから正しいセーブデータを受け取れませんでした",
     "the server's reply was not a whole save file of this kind with status 200: the local file was kept"},
    {"セーブデータが記録するはずのないブロックを",
     "the save holds blocks that no save records (they could do more than restore the screen and sound): "
     "they were left out and the rest of the save loaded"},
    {"指定された場所は見つかりません。", "the file or label to go to was not found"},
    {"指定されたファイルは見つからないか、非対応形式です。",
     "the file was not found or its format is not supported"},
    {"指定されたレイヤーが見つかりません。", "no layer has this id"},
    {"指定されたアニメーションが見つかりません。", "no animation has this id"},
    {"指定されたプロパティはトゥイーンできません。", "this property cannot be tweened"},
    {"このレイヤーにはサーフェイスがありません。", "this layer has no image"},
    {"このレイヤーはピクセル操作できません。",
     "pixels of this layer cannot be edited: make it with useclickablethreshold=1"},
    {"書き込み先ファイルが作成できません。", "the file to write could not be created"},
    {"ファイルが見つかりません。", "file not found"},
    {"パラメータが不正です。", "a parameter is missing or invalid"},
    {"数値が必要なパラメータに数値ではない値が指定されました。",
     "this parameter takes a number: the value is read as far as it is digits, otherwise as 0"},
    {"閉じられていないタグ",
     "a tag opened on this line is never closed: it and the rest of the file are dropped (velmora-tool check "
     "finds these)"},
    {"に対応する [/lua] がない", "[lua] without [/lua]: its code and the rest of the file are dropped"},
    {"メッセージレイヤーがあふれました。",
     "the message layer is full: the rest of the text goes to the next page"},
    {"このシナリオブロックは単体で一行に収まらないため無視されます。",
     "this text does not fit on one line by itself and is skipped"},
    {"メッセージレイヤーの高さが一行に足りないため",
     "the text area is shorter than one line: the page's first line is laid out anyway, past its bottom"},
    {"rubyタグの親文字が",
     "an open ruby collected more text than any ruby base can hold (is its [/ruby] missing?): the ruby is "
     "dropped and the text is shown again from here"},
    {"このページのタグ記録が", "the page recorded this many text blocks and tags without being turned: later "
                               "ones are not saved with it"},
    {"tweensetの中のトゥイーンが",
     "an open tweenset collected this many tweens (is its [/tweenset] missing?): later ones are ignored"},
    {"タグ設定ファイルが見つからないため、無視されます。",
     "a line tag was found but there is no tag.ini: the line is skipped (a line that begins with an ASCII "
     "letter is a line tag)"},
    {"タグ設定ファイルに該当のタグの設定が",
     "a line tag was found but tag.ini has no complete entry for it: the line is skipped (a line that begins "
     "with an ASCII letter is a line tag)"},
    {"&scpsupport modeパラメータが不正です。", "invalid mode parameter of &scpsupport"},
    {"未知のプリプロセッサ", "unknown preprocessor directive, ignored"},
    {"変換元文字コード(from)または変換先文字コード(to)の指定がありません。", "from or to is missing"},
    {"変換元文字コード(from)に未知の文字コードが指定されています。", "unknown character set in from"},
    {"変換先文字コード(to)に未知の文字コードが指定されています。", "unknown character set in to"},
    {"positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。",
     "position plus length is beyond the end of source"},
    {"roleパラメータが必要です。", "the role parameter is required"},
    {"待たずに実行され続けたため、続きは次のフレームで実行します。",
     "the script ran this many blocks without waiting (a jump to itself?); it goes on in the next frame"},
    {"回繰り返されました。", "the line above was repeated this many more times"},
    {"スクリプトの文字コードが system.ini の CHARSET と合っていません。",
     "the script's bytes do not fit its character set: CHARSET=utf-8 in system.ini, otherwise Shift_JIS"},
    {"エンジンを起動できません。", "the engine cannot start"},
    {"指定されたメソッドが見つかりません", "no Lua function has this dotted name"},
    {"メソッドの引数が不正です", "a method of the Lua bridge was called with an argument of the wrong type"},
    {"includeメソッドで対象のファイルが見つかりません", "the Lua file to include was not found"},
    {"コンパイル済みの Lua チャンクは読み込めません",
     "precompiled Lua chunks are not loaded: ship the source"},
    {"実行位置はこのファイルにありません",
     "the script position set from Lua is not in the file; the file is taken as ended"},
    {"セーブデータを書き込めません。", "the save file could not be written; the previous file is kept"},
    {"セーブデータを読み込めません。",
     "the save file could not be loaded (reason in parentheses); the game goes on unchanged"},
    {"未知のタグのため、セーブデータの再現では実行しません。",
     "a tag recorded in the save is unknown to this engine and is not replayed"},
    {"再読み込みせずにこのまま続けます。",
     "not reloaded: the file or the label the game stands at is gone (or too few blocks follow the label); "
     "the game goes on as it was"},
    {"再読み込みできません", "the game could not be reloaded; it goes on as it was"},
    {"スクリプトを再読み込みしました", "scripts reloaded: the game goes on at the same label and block"},
    {"実行位置のスクリプトファイルが見つかりません",
     "the script file set from Lua was not found; it is taken as ended"},
};

} // namespace

// Checks the table from first to last entry and returns at the first fragment found in `message`
// by plain byte search. If a message contains two table fragments, it gets the note of the earlier
// entry. `kind` is the entry's index in the table, so adding or moving entries changes the kind
// numbers.
const char* EnglishNoteFor(const std::string& message, int& kind) {
    // The entry count comes from the array's size, so entries can be added without changing this
    // loop.
    for (size_t i = 0; i < sizeof kNotes / sizeof kNotes[0]; ++i) {
        if (message.find(kNotes[i].japanese) != std::string::npos) {
            kind = static_cast<int>(i);
            return kNotes[i].english;
        }
    }
    // Nothing matched, and `kind` is left as the caller passed it.
    return nullptr;
}

// Only the first variable with a non-empty value decides. An empty value counts as unset, and the
// next name is tried.
bool IsJapaneseLocale() {
    std::string locale;
    // Order of precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Platform::GetEnv(name);
        if (!locale.empty()) break;
    }
    // Compares only the first two characters, so "ja" and "ja_JP.UTF-8" both pass. When all three
    // are empty, the comparison against the empty string fails and the result is false.
    return locale.compare(0, 2, "ja") == 0;
}

} // namespace velmora
