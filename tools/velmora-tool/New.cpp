// velmora-tool new: writes a small, complete game to build on — a title screen, a message window
// with a name box and a quick menu, save and load screens with thumbnails, options with sliders, a
// styled backlog and a short first scene — as plain script and macros, with pictures drawn by the
// engine's own code. Positions follow the screen size, so the scripts hold plain numbers an author
// can change.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "NewPictures.h"
#include "TextPicture.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

using Values = std::map<std::string, std::string>;

// Replaces every {NAME} of the template by its value.
std::string Fill(const char* text, const Values& values) {
    // Scans once from left to right. A { starts a placeholder only if a } follows and the text
    // between them is a key of values; otherwise the { is copied and scanning goes on. Inserted
    // values are not scanned again. With W set to 1280, WIDTH={W} becomes WIDTH=1280, while {X}
    // with no X key stays as written.
    std::string out;
    for (const char* p = text; *p; ++p) {
        const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
        auto it = close ? values.find(std::string(p + 1, close)) : values.end();
        if (it == values.end()) {
            out += *p;
            continue;
        }
        out += it->second;
        // Moves to the closing brace; the loop's ++p then steps past it.
        p = close;
    }
    return out;
}

// The templates below are filled by Fill with the values RunNew computes. A placeholder such as
// {W} needs a key in those values, or it is written out literally.
const char kSystemIni[] = R"(; {TITLE}: the engine reads section [WINDOWS].
[WINDOWS]
WIDTH={W}
HEIGHT={H}
CHARSET=utf-8
BOOT=main.iet
SAVEPATH=save
; Errors and debugprint lines on the terminal; DEBUG_LEVEL=3 traces every block.
DEBUG_MODE=1
DEBUG_LEVEL=1
)";

// Only {TITLE} is filled in. The script gives s.textspeed its first value only when var_exist
// reports it missing, so the player's setting is kept afterwards.
const char kMain[] = R"([&linetag allow=0]
// {TITLE}: the first script the engine runs (BOOT in system.ini). The line above makes lines that
// begin with an ASCII letter text, as English needs (otherwise they are line tags); every script
// of this game starts with it.
[caption data="{TITLE}"]
// The settings of the Options screen are s. variables: they live in save/system.dat, apart from
// the save slots, and the engine applies s.bgmvol, s.sevol and s.automodewait itself. The text
// speed is the game's own (the textspeed macro); give it its first value once.
[var name=t.known system=var_exist target=s.textspeed]
[if estimate=$t.known==0]
[var name=s.textspeed data=60]
[/if]
// Closing the window mid-game writes save/autosave.dat.
[autosave allow=1]
[jump file=title.iet]
)";

// Besides layout numbers, {QUICKMENU} is replaced by whole lines of button calls that RunNew
// builds, one per quick-menu button.
const char kMacro[] = R"([&linetag allow=0]
// Macros: every label in this file is a tag the scripts can use, and its parameters are variables
// inside it until its [return].

// [button id=ID image=PICTURE left=X top=Y file=SCRIPT label=LABEL call=0|1]: a picture that
// lights up under the pointer and, clicked, jumps to LABEL in SCRIPT (call=1: calls it, and its
// [return] comes back here, to the click wait or [stop] the player was in).
*button
[lyc id=$id file=$image left=$left top=$top alpha=200]
[setonrollover id=$id handler=lytween param=alpha from=200 to=255 msec=120]
[setonrollout id=$id handler=lytween param=alpha from=255 to=200 msec=200]
[setonclick id=$id file=$file label=$label call=$call]
[return]

// [scene_window]: the message window, its name box, the quick menu and the backlog, set up once at
// the start of the story. Layers are drawn in the byte order of their names: bg, then msgwin,
// namebox and qm (the quick menu), then ui_backlog and ui (the screens) on top.
*scene_window
[var name=ingame data=1]
[lyc id=msgwin file=image/window.png left={MSG_L} top={MSG_T}]
[lyc id=namebox file=image/namebox.png left={NAME_L} top={NAME_T} visible=0]
[lyc id=mark file=image/mark.png]
{QUICKMENU}[hide allow=1 window=msgwin,namebox,qm]
[skip allow=1]
// The main text goes to the message layer "msg"; the name box has a message layer of its own.
[chgmsg id=msg stack=0]
[font left={TEXT_L} top={TEXT_T} width={TEXT_W} height={TEXT_H} size={FONT} rubysize={RUBY} color=0xF4F0E0 stack=0]
[glyph layer=mark left=6 top=10 homing=1]
[scetween mode=init type=out]
[scetween mode=add type=out param=entirealpha diff=-255 msec=200]
[textspeed]
[chgmsg id=name]
[font left={NAMETEXT_L} top={NAMETEXT_T} width={NAMETEXT_W} height={NAMETEXT_H} size={NAMEFONT} rubysize=0 color=0xFFE6A0 stack=0]
[/chgmsg]
// The backlog (wheel up or the Log button): pages in their own layer over a panel, turning with a
// short slide.
[lyc id=ui_backlog file=image/panel.png left={PANEL_L} top={PANEL_T} visible=0]
[backlog allow=1 includefont=0 hide=msgwin,namebox,qm layer=ui_backlog]
[chgmsg id=backlog]
[font left={LOG_L} top={LOG_T} width={LOG_W} height={LOG_H} size={FONT} rubysize={RUBY} color=0xF4F0E0 stack=0]
[/chgmsg]
[scetween mode=init type=backlog_down_in]
[scetween mode=add type=backlog_down_in param=entiretop diff=-30 msec=220 ease=easeout_cubic]
[scetween mode=add type=backlog_down_in param=entirealpha diff=-255 msec=220]
[scetween mode=init type=backlog_up_in]
[scetween mode=add type=backlog_up_in param=entiretop diff=30 msec=220 ease=easeout_cubic]
[scetween mode=add type=backlog_up_in param=entirealpha diff=-255 msec=220]
[return]

// [textspeed]: the text appears one character after another at the speed of s.textspeed (0 slow,
// 100 at once); the Options screen calls it again when the slider moved.
*textspeed
[chgmsg id=msg]
[scetween mode=init type=in]
[if estimate=$s.textspeed<100]
[scetween mode=add type=in param=alpha diff=-255 msec=180 delay="$(100-s.textspeed)/2"]
[/if]
[/chgmsg]
[return]

// [say name=NAME]: the lines that follow are NAME's, shown in the name box.
*say
[var name=speaker data=$name]
[lyprop id=namebox visible=1]
[flip]
[chgmsg id=name]
[rp backlog=0]
[print data=$name]
[/chgmsg]
[return]

// [narrate]: the lines that follow belong to no one; the name box goes away.
*narrate
[var name=speaker data=""]
[lyprop id=namebox visible=0]
[flip]
[chgmsg id=name]
[rp backlog=0]
[/chgmsg]
[return]

// [screen_open heading=PICTURE]: the frame of the save, load and options screens, over the story
// (whose text is put away meanwhile) or the title.
*screen_open
[if estimate=$ingame==1]
[lyprop id=~msg visible=0]
[lyprop id=~name visible=0]
[lyprop id=msgwin visible=0]
[lyprop id=namebox visible=0]
[lyprop id=qm visible=0]
[/if]
// Everything of a screen is a child of "ui", so one [lydel id=ui] takes it away; children are
// placed from their parent's corner.
[lyc id=ui file=image/screen.png left={PANEL_L} top={PANEL_T}]
[lyc id=ui.heading file=$heading left=40 top=24]
[button id=ui.back image=image/btn_back.png left={BACK_L} top={BACK_T} file=system.iet label=close call=0]
[return]

// [screen_close]: takes the screen away and gives the story its window back.
*screen_close
[lydel id=ui]
[if estimate=$ingame==1]
[lyprop id=~msg visible=1]
[lyprop id=~name visible=1]
[lyprop id=msgwin visible=1]
[lyprop id=qm visible=1]
[if estimate=$speaker!='']
[lyprop id=namebox visible=1]
[/if]
[/if]
[trans type=1 time=250]
[return]

// [slot n=N left=X top=Y]: save slot N of the save and load screens, with the picture of the screen
// as it was saved (the thumbnail written by savess beside the save).
*slot
[lyc id="$'ui.slot'+n" file="$'image/slot'+n+'.png'" left=$left top=$top alpha=210]
[var name=t.saved system=file_exist file="$'slot'+n+'.dat'" save=1]
[if estimate=$t.saved==1]
[lyc id="$'ui.slot'+n+'.thumb'" file="$s.savepath+'/thumb'+n+'.png'" left=12 top=12]
[else]
[lyc id="$'ui.slot'+n+'.thumb'" file=image/empty.png left=12 top=12]
[/if]
[setonrollover id="$'ui.slot'+n" handler=lytween param=alpha from=210 to=255 msec=120]
[setonrollout id="$'ui.slot'+n" handler=lytween param=alpha from=255 to=210 msec=200]
[setonclick id="$'ui.slot'+n" file=system.iet label="$'pick'+n"]
[return]
)";

// {LOGO_L} is known only after the logo picture is drawn, because the logo's width comes from its
// text.
const char kTitle[] = R"([&linetag allow=0]
// The title screen. Its buttons are made by the button macro (macro.iet); Load and Options call
// their screens in system.iet, which return here. The script stops until a button is clicked.
*title
[var name=ingame data=0]
[lyc id=bg file=image/title.png]
[lyc id=logo file=image/logo.png left={LOGO_L} top={LOGO_T}]
[button id=menu.1start image=image/btn_start.png left={BTN_L} top={BTN_T1} file=title.iet label=start call=0]
[button id=menu.2load image=image/btn_load.png left={BTN_L} top={BTN_T2} file=system.iet label=load_screen call=1]
[button id=menu.3options image=image/btn_options.png left={BTN_L} top={BTN_T3} file=system.iet label=options call=1]
[button id=menu.4quit image=image/btn_quit.png left={BTN_L} top={BTN_T4} file=title.iet label=quit call=1]
[trans type=1 time=600]
[stop]

*start
[lydel id=menu]
[lydel id=logo]
[jump file=scene1.iet]

*quit
[dialog title="{TITLE}" message="Quit the game?" varname=t.quit]
[if estimate=$t.quit==1]
[exit]
[/if]
[return]
)";

// Holds no placeholders, so Fill passes it through unchanged.
const char kScene[] = R"([&linetag allow=0]
// The first scene. Text goes to the message window, @ waits for a click, [rp] turns the page and
// [rt] breaks the line. A new line in the script is none on screen: the text runs on without even
// a blank, so keep a paragraph on one line. [say name=...] names the speaker and [narrate] takes the
// name away (macro.iet). Music: [splay file=NAME] (an .ogg or .wav in the game folder); effects:
// [seplay id=ID file=NAME].
*start
[lyc id=bg file=image/evening.png]
[scene_window]
[trans type=1 time=800]
[narrate]
The evening settles over the town. Lanterns come on one by one along the river, and somewhere a bell counts the hour.@
[rp]
[say name=Mina]
「You came after all. I was starting to think the letter never reached you.」@
[rp]
[say name=Ren]
「It reached me. It just took me a while to believe it.」@
[rp]
[narrate]
This is where your story begins. The quick menu under the text saves, loads, runs on by itself, skips what was read, shows the log and hides the window; the wheel scrolls back through the log.@
[rp]
[say name=Mina]
「Shall we go? The last ferry leaves at eight.」@
[rp]
// The end of what is written so far: remember that it was reached, and go back to the title.
[var name=g.cleared data=1]
[debugprint data="The first scene is over."]
[lydel id=msgwin]
[lydel id=namebox]
[lydel id=qm]
[lydel id=ui_backlog]
[chgmsg id=msg]
[rp backlog=0]
[/chgmsg]
[chgmsg id=name]
[rp backlog=0]
[/chgmsg]
[jump file=title.iet]
)";

// {SLOTS}, {PICKS} and {OPTIONS} become generated lines. Each *pickN label from {PICKS} sets
// t.slot and jumps to *pick, matching the label the slot macro gives its click handler.
const char kSystemHead[] = R"([&linetag allow=0]
// The game's own screens. Each is called (call=1) from the title or the quick menu and ends with
// [return], which puts the player back where they were: at the click wait of the story, or at the
// title's [stop].

// The quick menu's modes: exec asks the engine for them at the next click wait; the return brings
// the player back to it in the next frame, so the click on the button does not also go on.
*qm_auto
[exec command=automode]
[return]
*qm_skip
[exec command=skip]
[return]
*qm_log
[exec command=backlog]
[return]
*qm_hide
[exec command=hide]
[return]

// Save and load: six slots with the picture of the screen at the time of the save.
*save_screen
// The screen as it is now, before the save screen covers it, for the slot's thumbnail.
[takess]
[var name=t.mode data=save]
[screen_open heading=image/head_save.png]
[jump label=slots]
*load_screen
[var name=t.mode data=load]
[screen_open heading=image/head_load.png]
*slots
{SLOTS}[trans type=1 time=250]
[stop]
{PICKS}*pick
[if estimate=$t.mode=='load']
[load file="$'slot'+t.slot+'.dat'"]
// Only a slot that cannot be read comes back here (the log says why).
[jump label=slots]
[/if]
[savess file="$'thumb'+t.slot" width={THUMB_W} height={THUMB_H}]
[var name=t.live data=1]
[save file="$'slot'+t.slot+'.dat'"]
// Loading this slot later goes on from here, in a game whose t. variables are gone (a save never
// keeps them): then the screen closes and the player is back at the story's click wait.
[if estimate=$t.live!=1]
[jump label=close]
[/if]
[var name=t.live data=0]
[jump label=slots]

// Options: text speed, auto delay and the volumes on sliders, which write their variables as they
// move; full screen switches at once.
*options
[screen_open heading=image/head_options.png]
{OPTIONS}[button id=ui.full image=image/btn_fullscreen.png left={FULL_L} top={FULL_T} file=system.iet label=fullscreen call=0]
[trans type=1 time=250]
*options_wait
[stop]
*fullscreen
[exec command=fullscreen]
[jump label=options_wait]

*close
[uidel id=textspeed]
[uidel id=autodelay]
[uidel id=music]
[uidel id=effects]
[textspeed]
[screen_close]
[return]
)";

// Screen size from -size; these defaults apply when it is not given.
struct Size {
    int width = 1280, height = 720;
};

// Fills a StarterPicture field by field. Headings get width and height 0 because their size comes
// from drawing, and textLeft -1 is the default when no text position is given.
StarterPicture Pic(std::string file, StarterPicture::Kind kind, int width, int height, std::string text = "",
                   int textSize = 0, int textLeft = -1, uint32_t colour = 0, uint32_t colour2 = 0) {
    StarterPicture p;
    p.file = std::move(file);
    p.kind = kind;
    p.width = width;
    p.height = height;
    p.text = std::move(text);
    p.textSize = textSize;
    p.textLeft = textLeft;
    p.colour = colour;
    p.colour2 = colour2;
    return p;
}

std::string Num(int v) {
    return std::to_string(v);
}

// Returns true on failure, like the other writers here: the file could not be opened, fewer bytes
// were written than the text holds, or closing it failed.
[[nodiscard]] bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return true;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) != 0 || !written;
}

// A title goes into tag values in double quotes: characters that would end the value or the tag
// (or start an escape) cannot be part of it.
bool SafeTitle(const std::string& title) {
    // An empty title is refused as well.
    return !title.empty() && title.find_first_of("\"[]\\\r\n") == std::string::npos;
}

} // namespace

// Arguments are parsed and checked before anything is written. Then the directory is created, the
// layout numbers are computed, the pictures are drawn, and finally the scripts are filled and
// written.
int RunNew(const std::vector<std::string>& args) {
    std::string dir, title = "My Game";
    Size size;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A -title or -size with no value falls to the next branch and is reported as unexpected,
        // since it starts with '-'.
        if ((a == "-title" || a == "-size") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "-title") {
                title = v;
                continue;
            }
            char x = 0, rest = 0;
            // Exactly three conversions are required, so trailing text such as 1920x1080p (a
            // fourth %c match) is rejected. The separator must be a lowercase x.
            if (std::sscanf(v.c_str(), "%d%c%d%c", &size.width, &x, &size.height, &rest) != 3 || x != 'x' ||
                size.width < 640 || size.height < 480 || size.width > 7680 || size.height > 4320) {
                std::fprintf(stderr,
                             "velmora-tool new: -size %s: expected WIDTHxHEIGHT from 640x480 to 7680x4320\n",
                             v.c_str());
                return 1;
            }
        } else if (a[0] == '-' || !dir.empty()) {
            std::fprintf(stderr, "velmora-tool new: unexpected \"%s\"\n", a.c_str());
            return 1;
        } else {
            dir = a;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: velmora-tool new DIR [-title T] [-size 1280x720]\n");
        return 1;
    }
    // Checked before anything is written, so a refused title leaves the disk as it was.
    if (!SafeTitle(title)) {
        std::fprintf(stderr,
                     "velmora-tool new: the title cannot hold double quotes, brackets, backslashes or line "
                     "breaks\n");
        return 1;
    }
    std::error_code ec;
    const std::filesystem::path root(dir);
    // Refuses a directory that already holds either file, so an existing game is not overwritten.
    // An error while checking counts as absent.
    if (std::filesystem::exists(root / "system.ini", ec) || std::filesystem::exists(root / "main.iet", ec)) {
        std::fprintf(stderr, "velmora-tool new: %s already holds a game; nothing was written\n", dir.c_str());
        return 1;
    }
    // Creates the game directory and its image folder in one call.
    std::filesystem::create_directories(root / "image", ec);
    if (ec) {
        std::fprintf(stderr, "velmora-tool new: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    const int W = size.width, H = size.height;
    // Layout is derived from the screen size. At the default 1280x720: font 24 (720/30, never
    // under 18), margin 40, and a 1200x194 message window (27% of the height, at least 160) at top
    // 514, leaving 12 pixels below it.
    const int font = std::max(18, H / 30), margin = W / 32;
    const int msgH = std::max(160, H * 27 / 100), msgW = W - 2 * margin, msgT = H - msgH - 12;
    // The panel of the screens and the backlog keeps 32 pixels at the sides and 24 at top and
    // bottom: 1216x672 at 1280x720.
    const int panelL = 32, panelT = 24, panelW = W - 64, panelH = H - 48;
    // Fixed pixel sizes at every screen size: the menu and back buttons, and the quick-menu
    // buttons with their gap.
    const int btnW = 320, btnH = 56, backW = 200;
    const int qmW = 84, qmH = 28, qmGap = 8;
    // Save slots: two columns of three, as tall as the panel allows.
    const int slotGap = 20, slotTop = panelT + 110, backT = panelT + panelH - btnH - 20;
    // Three rows and two gaps must fit between slotTop and 20 pixels above the back button:
    // (620-20-134-40)/3 = 142, capped at 140.
    const int slotH = std::min(140, (backT - 20 - slotTop - 2 * slotGap) / 3);
    const int slotW = (panelW - 80 - slotGap) / 2;
    // The thumbnail keeps the screen's aspect ratio and leaves 12 pixels above and below inside
    // the slot: 116 high and 116*1280/720 = 206 wide at the default size.
    const int thumbH = slotH - 24, thumbW = thumbH * W / H;

    Values v;
    v["TITLE"] = title;
    v["W"] = Num(W);
    v["H"] = Num(H);
    v["FONT"] = Num(font);
    v["RUBY"] = Num(font / 2);
    v["MSG_L"] = Num(margin);
    v["MSG_T"] = Num(msgT);
    v["NAME_L"] = Num(margin + 16);
    // The 46-pixel name box sits directly above the message window, and its text is centred
    // vertically in it: 514-46+(46-24)/2 = 479.
    v["NAME_T"] = Num(msgT - 46);
    v["NAMETEXT_L"] = Num(margin + 34);
    v["NAMETEXT_T"] = Num(msgT - 46 + (46 - font) / 2);
    v["NAMETEXT_W"] = Num(220);
    v["NAMETEXT_H"] = Num(font + 8);
    v["NAMEFONT"] = Num(font - 2);
    v["TEXT_L"] = Num(margin + 32);
    v["TEXT_T"] = Num(msgT + 24);
    v["TEXT_W"] = Num(msgW - 64);
    // The text area stops above the quick-menu row at the window's bottom, which takes qmH plus
    // spacing.
    v["TEXT_H"] = Num(msgH - 24 - qmH - 16);
    v["PANEL_L"] = Num(panelL);
    v["PANEL_T"] = Num(panelT);
    v["LOG_L"] = Num(panelL + 48);
    v["LOG_T"] = Num(panelT + 40);
    v["LOG_W"] = Num(panelW - 96);
    v["LOG_H"] = Num(panelH - 80);
    // Back button coordinates are relative to the panel, because screen_open creates the button as
    // a child of ui. BACK_L centres it: (1216-200)/2 = 508.
    v["BACK_L"] = Num((panelW - backW) / 2);
    v["BACK_T"] = Num(backT - panelT);
    v["LOGO_T"] = Num(H * 16 / 100);
    v["BTN_L"] = Num((W - btnW) / 2);
    for (int i = 0; i < 4; ++i)
        v["BTN_T" + Num(i + 1)] = Num(H * 46 / 100 + i * (btnH + 14));
    v["THUMB_W"] = Num(thumbW);
    v["THUMB_H"] = Num(thumbH);

    std::string quickMenu;
    // Each row holds the id suffix, the system.iet label to call, and the call flag. The picture
    // name drops the id's leading digit (qm[i][0] + 1), so 1save uses image/qm_save.png.
    const char* qm[][3] = {{"1save", "save_screen", "1"}, {"2load", "load_screen", "1"},
                           {"3auto", "qm_auto", "1"},     {"4skip", "qm_skip", "1"},
                           {"5log", "qm_log", "1"},       {"6hide", "qm_hide", "1"}};
    // Right-aligns the six buttons 16 pixels inside the window and 12 above its bottom. At
    // 1280x720, qmLeft = 40+1200-16-504-40 = 680 and qmTop = 668.
    const int qmLeft = margin + msgW - 16 - 6 * qmW - 5 * qmGap, qmTop = msgT + msgH - qmH - 12;
    for (int i = 0; i < 6; ++i)
        quickMenu += "[button id=qm." + std::string(qm[i][0]) + " image=image/qm_" + (qm[i][0] + 1) +
                     ".png left=" + Num(qmLeft + i * (qmW + qmGap)) + " top=" + Num(qmTop) +
                     " file=system.iet label=" + qm[i][1] + " call=" + qm[i][2] + "]\n";
    // Each button ends with a newline, so the template's hide tag after {QUICKMENU} begins its own
    // line.
    v["QUICKMENU"] = quickMenu;

    std::string slots, picks;
    for (int i = 0; i < 6; ++i) {
        // Two columns and three rows, relative to the panel. Slot 4 (i=3) lands at left 40+558+20
        // = 618 and top 134-24+160 = 270.
        const int left = 40 + (i % 2) * (slotW + slotGap),
                  top = slotTop - panelT + (i / 2) * (slotH + slotGap);
        slots += "[slot n=" + Num(i + 1) + " left=" + Num(left) + " top=" + Num(top) + "]\n";
        // These labels let each slot's click handler, label pick+n in the slot macro, record its
        // number before running the shared *pick code.
        picks += "*pick" + Num(i + 1) + "\n[var name=t.slot data=" + Num(i + 1) + "]\n[jump label=pick]\n";
    }
    v["SLOTS"] = slots;
    v["PICKS"] = picks;

    // Options: a label and a slider a row.
    std::string options;
    // Each row holds the slider id (also removed by uidel in *close), the variable it writes, its
    // range, and the name of its label picture.
    const char* rows[][5] = {{"textspeed", "s.textspeed", "0", "100", "label_textspeed"},
                             {"autodelay", "s.automodewait", "500", "5000", "label_autodelay"},
                             {"music", "s.bgmvol", "0", "1000", "label_music"},
                             {"effects", "s.sevol", "0", "1000", "label_effects"}};
    // Rows are 70 apart unless four would not fit above the back button. At 1280x720,
    // (620-144-56-30)/4 = 97, so 70 is used.
    const int rowTop = panelT + 120, rowStep = std::min(70, (backT - rowTop - btnH - 30) / 4);
    // Tracks are at most 480 wide and start 40 pixels left of the centre: 480 wide at x 600 for a
    // 1280-wide screen.
    const int trackW = std::min(480, W / 2 - 60), trackL = W / 2 - 40;
    for (int i = 0; i < 4; ++i) {
        const int top = rowTop + i * rowStep;
        // Labels are children of ui and so use panel-relative tops. The slider's y is given
        // without subtracting panelT, since it is not created as a child of ui.
        options += "[lyc id=ui.label" + Num(i + 1) + " file=image/" + rows[i][4] +
                   ".png left=80 top=" + Num(top - panelT) + "]\n";
        options +=
            "[slider id=" + std::string(rows[i][0]) + " x=" + Num(trackL) + " y=" + Num(top) +
            " width=1 background_path=image/track.png controller_path=image/knob.png var_min=" + rows[i][2] +
            " var_max=" + rows[i][3] + " var_name=" + rows[i][1] + "]\n";
    }
    v["OPTIONS"] = options;
    // The full-screen button goes below the fourth row, lined up with the tracks and converted to
    // panel coordinates: 600-32 = 568 and 144+280-24 = 400.
    v["FULL_L"] = Num(trackL - panelL);
    v["FULL_T"] = Num(rowTop + 4 * rowStep - panelT);

    // The pictures, drawn first: the logo's size places it in the title script.
    using K = StarterPicture::Kind;
    // Backdrops take two colours. Headings take width and height 0 and a text size instead.
    std::vector<StarterPicture> pictures = {
        Pic("image/title.png", K::Backdrop, W, H, "", 0, -1, 0x141A3C, 0x4A2E6E),
        Pic("image/evening.png", K::Backdrop, W, H, "", 0, -1, 0x1E2858, 0xB86A5A),
        Pic("image/logo.png", K::Heading, 0, 0, title, std::max(40, H / 10)),
        Pic("image/window.png", K::Panel, msgW, msgH),
        Pic("image/namebox.png", K::Panel, 240, 46),
        Pic("image/panel.png", K::Panel, panelW, panelH),
        Pic("image/screen.png", K::Screen, panelW, panelH),
        Pic("image/mark.png", K::Mark, 16, 12),
        Pic("image/track.png", K::Track, trackW, 28),
        Pic("image/knob.png", K::Knob, 28, 28),
        Pic("image/empty.png", K::Empty, thumbW, thumbH, "No data", font - 4),
        Pic("image/head_save.png", K::Heading, 0, 0, "Save", font + 12),
        Pic("image/head_load.png", K::Heading, 0, 0, "Load", font + 12),
        Pic("image/head_options.png", K::Heading, 0, 0, "Options", font + 12),
    };
    const char* buttons[][2] = {{"btn_start", "Start"},
                                {"btn_load", "Load"},
                                {"btn_options", "Options"},
                                {"btn_quit", "Quit"},
                                {"btn_fullscreen", "Full screen"}};
    for (const auto& b : buttons)
        pictures.push_back(Pic(std::string("image/") + b[0] + ".png", K::Button, btnW, btnH, b[1], font));
    pictures.push_back(Pic("image/btn_back.png", K::Button, backW, btnH, "Back", font));
    const char* quick[] = {"Save", "Load", "Auto", "Skip", "Log", "Hide"};
    for (int i = 0; i < 6; ++i)
        pictures.push_back(Pic("image/qm_" + std::string(qm[i][0] + 1) + ".png", K::Button, qmW, qmH,
                               quick[i], font * 2 / 3));
    const char* labels[] = {"Text speed", "Auto delay", "Music", "Effects"};
    for (int i = 0; i < 4; ++i)
        pictures.push_back(
            Pic("image/" + std::string(rows[i][4]) + ".png", K::Heading, 0, 0, labels[i], font));
    for (int i = 0; i < 6; ++i)
        pictures.push_back(Pic("image/slot" + Num(i + 1) + ".png", K::Slot, slotW, slotH,
                               "Slot " + Num(i + 1), font, thumbW + 32));

    for (const StarterPicture& p : pictures) {
        CSurface s;
        // Both return true on failure. The first picture that fails stops the command, and
        // pictures already written stay in the directory.
        if (DrawPicture(p, s) || WritePng(s, (root / p.file).string())) {
            std::fprintf(stderr, "velmora-tool new: %s: cannot draw or write it\n",
                         (root / p.file).string().c_str());
            return 1;
        }
        // The logo's drawn width centres it. This has to happen before the scripts are filled
        // below, or {LOGO_L} would stay in title.iet literally.
        if (p.file == "image/logo.png") {
            v["LOGO_L"] = Num((W - s.GetWidth()) / 2);
        }
    }

    // Written in this order once every picture has succeeded; the first failure stops the loop.
    const std::pair<const char*, const char*> files[] = {
        {"system.ini", kSystemIni}, {"main.iet", kMain},    {"macro.iet", kMacro},
        {"title.iet", kTitle},      {"scene1.iet", kScene}, {"system.iet", kSystemHead},
    };
    for (const auto& [name, text] : files)
        if (WriteText(root / name, Fill(text, v))) {
            std::fprintf(stderr, "velmora-tool new: %s: cannot write it\n", (root / name).string().c_str());
            return 1;
        }
    std::printf(
        "A new game is in %s: play it with `make play GAME=%s` (or `velmora %s`), and write your story "
        "in scene1.iet.\n",
        dir.c_str(), dir.c_str(), dir.c_str());
    return 0;
}

} // namespace tool
} // namespace velmora
