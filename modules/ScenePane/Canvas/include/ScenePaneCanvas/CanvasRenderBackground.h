#pragma once

#include <string>

// The canvas background: kind 0 a solid colour (channels 0..1), kind 1 an equirectangular panorama
// read from `panoramaPath` (UTF-8; a file or a Qt resource path). Other kinds draw the default colour.
struct CanvasRenderBackground
{
    static constexpr double kDefaultChannel = 5.0 / 255.0;

    int kind = 0;
    double red = kDefaultChannel;
    double green = kDefaultChannel;
    double blue = kDefaultChannel;
    std::string panoramaPath;
};
