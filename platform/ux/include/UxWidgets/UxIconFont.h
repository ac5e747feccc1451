#pragma once

#include <QString>

// Glyph ids of the two icon fonts the callers name. The numbers are opaque ids: each maps to one of the
// library's own SVG icons (":/UxWidgets/icons/fluent/<hex>.svg", ":/UxWidgets/icons/ux/<hex>.svg"), so no
// system font is involved. Both tables are searched for either font, the asked font first; an unknown id
// draws a neutral placeholder glyph.
class UxFluentIconFont
{
public:
    enum IconType : int {
        Add = 0xE710,
        More = 0xE712,
        Setting = 0xE713,
        Pin = 0xE718,
        Stop = 0xE71A,
        Forward = 0xE72A,
        Refresh = 0xE72C,
        Lock = 0xE72E,
        Minimize = 0xE738,
        BackToWindow = 0xE73F,
        FullScreen = 0xE740,
        Up = 0xE74A,
        Delete = 0xE74D,
        Cloud = 0xE753,
        Play = 0xE768,
        Pause = 0xE769,
        Unpin = 0xE77A,
        Contact = 0xE77B,
        Unlock = 0xE785,
        Color = 0xE790,
        Undo = 0xE7A7,
        History = 0xE7AA,
        Image = 0xE7B5,
        Warning = 0xE7BA,
        Home = 0xE80F,
        Back = 0xE830,
        OpenFolder = 0xE838,
        Sync = 0xE895,
        Download = 0xE896,
        Help = 0xE897,
        OpenInNewWindow = 0xE8A7,
        Switch = 0xE8AB,
        Rename = 0xE8AC,
        Folder = 0xE8B7,
        Cut = 0xE8C6,
        Copy = 0xE8C8,
        Sort = 0xE8CB,
        Permissions = 0xE8D7,
        Upload = 0xE8DA,
        OpenFile = 0xE8E5,
        List = 0xE8FD,
        StatusBar = 0xE90E,
        Repair = 0xE90F,
        Devices = 0xE912,
        Photo = 0xE91B,
        Completed = 0xE930,
        Restore = 0xE93A,
        Info = 0xE946,
        ChevronRightSmall = 0xE974,   // path separator between folder and file names
        Checklist = 0xE9D5,
        Puzzle = 0xEA86,
        Speed = 0xEBD3,
        Hide = 0xED1A,
        StatusErrorGlyph = 0xEDAE,
        StatusWarningGlyph = 0xEDB1,
        Grid = 0xF0E2,
        GridLarge = 0xF0E3,
        Sparkle = 0xF16A,
        Language = 0xF2B7,
        Gauge = 0xF42F,
        ChevronRight = 0xF78B,
        ChevronUp = 0xF78E,
        ChevronDown = 0xF78F,
    };
    // ":/…svg" of a glyph of this font (or of the other font); empty when neither has it.
    static QString getGlyphPath(int glyph);
};

class UxIconFont
{
public:
    enum IconType : int {
        ReplaceScene = 0xE852,
        SortDescending = 0xE859,
        SortAscending = 0xE8B1,
        Orbit = 0xE8B6,
        ComputeProcessor = 0xEC04,
        NavigationAids = 0xEF4B,
        Memory = 0xEF98,
        Processor = 0xEFC0,
        SpeedAdjust = 0xEBB7,
        Fly = 0xF0FB,
    };
    static QString getGlyphPath(int glyph);
};
