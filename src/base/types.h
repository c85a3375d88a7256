// Small shared types: the view modes handed to the page renderer.
#pragma once

enum ViewModes {
    MODE_NORMAL = 1,
    MODE_REVERSE = 2,
    MODE_EDIT = 3,
    MODE_HTML = 4,
    MODE_ASCII = 5,
    MODE_RSS = 6,
    MODE_PRINT = 7,
    MODE_RTF = 8,
};
