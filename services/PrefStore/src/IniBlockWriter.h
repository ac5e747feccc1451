#pragma once

#include "os/IniFormat.h"

// The settings file's INI writer lives in platform/os, where the registry store shares it.
namespace prefstore {

using tarsilon::os::hasControlCharacters;
using tarsilon::os::iniEscapedValue;
using tarsilon::os::iniText;

class IniBlockWriter : public tarsilon::os::IniBlockWriter
{
public:
    using tarsilon::os::IniBlockWriter::IniBlockWriter;
};

} // namespace prefstore
