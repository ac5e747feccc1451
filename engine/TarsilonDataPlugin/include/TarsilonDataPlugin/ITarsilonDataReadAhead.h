#pragma once

#include <TarsilonDataPluginTypes.h>

// A second face a data plug-in may have: reading a source ahead. The host reaches it by dynamic_cast
// from the plug-in's ITarsilonDataPlugin*, as it reaches that one (no out-of-line function, so each
// library holds its own type information, matched by name), and without it reads ahead through
// resolveDataSizePaths.
class ITarsilonDataReadAhead
{
public:
    ITarsilonDataReadAhead() = default;
    virtual ~ITarsilonDataReadAhead() = default;

    // Worker thread, from the source alone, overlapping any other call: reads the documents that probe,
    // queryProfile and load of the source will need and works out their answers, which the plug-in keeps
    // for those GUI-thread calls; unlike resolveDataSizePaths it lists no files. No answer: the calls
    // that follow report what failed.
    virtual void readSourceAhead(const TarsilonDataSource& source) = 0;
    // Any thread, after the source's readSourceAhead has returned (also after the plug-in's unloader):
    // what that reading kept is not wanted (the open was cancelled or the host stops), so the plug-in
    // gives it back. Nothing to give back by default.
    virtual void dropSourceReadAhead(const TarsilonDataSource& source) { (void)source; }

protected:
    ITarsilonDataReadAhead(const ITarsilonDataReadAhead&) = default;
    ITarsilonDataReadAhead& operator=(const ITarsilonDataReadAhead&) = default;
};
