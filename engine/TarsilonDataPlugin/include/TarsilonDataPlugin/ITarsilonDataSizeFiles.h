#pragma once

#include <TarsilonDataPluginTypes.h>

// A face a data plug-in may have: its data-size files as one folder and names below it. A model of
// hundreds of thousands of files in a deep folder then crosses to the host at the cost of its names,
// not of a full path per file. The host reaches it by dynamic_cast from the plug-in's
// ITarsilonDataPlugin*, as it reaches ITarsilonDataReadAhead, and without it asks resolveDataSizePaths.
class ITarsilonDataSizeFiles
{
public:
    ITarsilonDataSizeFiles() = default;
    virtual ~ITarsilonDataSizeFiles() = default;

    // Worker thread, from the source alone, overlapping any other call (as resolveDataSizePaths): the
    // same files, in the same order. TarsilonDataContract::isValidSizeFilesResult says what is valid.
    virtual TarsilonDataSizeFilesResult resolveDataSizeFiles(const TarsilonDataSource& source) = 0;

protected:
    ITarsilonDataSizeFiles(const ITarsilonDataSizeFiles&) = default;
    ITarsilonDataSizeFiles& operator=(const ITarsilonDataSizeFiles&) = default;
};
