// The Chinese form of the reasons the plug-in gives the user about one file ("model.glb does not exist",
// "c0.glb cannot be read", "leaf.spz is cut short (…)"): the host shows the "zh_CN" text of a plug-in
// message in Chinese and its English text otherwise. Any thread; no state.
#pragma once

#include <TarsilonDataPluginTypes.h>

#include <string>

namespace radiance {

// "<name> <reason>" in Chinese, the name kept as it is, for the reasons the readers and sources give
// (describeUnreadFile, a file outside the model's folder, not a valid payload, cut short, a document
// past the reader's bounds). Empty for any other text.
std::string chineseFileReason(const std::string& text);

// text, with its "zh_CN" form when chineseFileReason has one.
TarsilonLocalizedText localizedFileReason(const std::string& text);

} // namespace radiance
