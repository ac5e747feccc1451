/*
 * Turns the English reasons given about one file into Chinese by matching how the text ends, and
 * keeps the file name before the reason exactly as it is. Three forms are tried in order. The
 * first is a fixed reason from kFixed. The second is "is cut short (detail)", where the detail is
 * translated only when it has the usual lengths form and otherwise stays in English. The third is
 * a "larger than"/"more than" bound with a decimal number. Any other text gives an empty string,
 * and localizedFileReason then adds no "zh_CN" entry.
 */
#include "UserReasonText.h"

#include <string_view>

namespace radiance {

namespace {

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isNumber(std::string_view text)
{
    // An empty text is not a number, so an empty size, value or chunk index makes the detail
    // unmatched.
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The readers' reasons that take no value, after the file's name and a space.
struct Fixed
{
    const char* english;
    const char* chinese;
};
const Fixed kFixed[] = {
    {"does not exist", "不存在"},
    {"cannot be read", "无法读取"},
    {"does not parse", "无法解析"},
    {"is no local file", "不是本地文件"},
    {"is not a regular file", "不是普通文件"},
    {"is empty", "是空文件"},
    {"is not a relative reference inside the model's folder", "不是模型文件夹内的相对引用"},
    {"is not a valid SPZ stream", "不是有效的 SPZ 数据流"},
    {"is not a valid Gaussian GLB payload", "不是有效的高斯 GLB 数据"},
};

// What a cut-short file's lengths say ("the file ends after N bytes; <what> M"); empty for another text.
std::string chineseCutDetail(std::string_view detail)
{
    constexpr std::string_view lead = "the file ends after ";
    constexpr std::string_view bytes = " bytes; ";
    if (detail.compare(0, lead.size(), lead) != 0)
        return {};
    // The search starts after the lead. The value is whatever follows the last space, and that
    // space must come after " bytes; " so the middle part has a real length. For example, "the
    // file ends after 100 bytes; its GLB header gives 4294967295" gives size "100", the middle
    // part "its GLB header gives" and value "4294967295".
    const std::size_t sizeEnd = detail.find(bytes, lead.size());
    const std::size_t valueStart = detail.rfind(' ');
    if (sizeEnd == std::string_view::npos || valueStart == std::string_view::npos || valueStart < sizeEnd + bytes.size())
        return {};
    const std::string_view size = detail.substr(lead.size(), sizeEnd - lead.size());
    const std::string_view what = detail.substr(sizeEnd + bytes.size(), valueStart - sizeEnd - bytes.size());
    const std::string_view value = detail.substr(valueStart + 1);
    if (!isNumber(size) || !isNumber(value))
        return {};
    std::string said;
    if (what == "a GLB header needs")
        said = "GLB 文件头需要 ";
    else if (what == "its GLB header gives")
        said = "其 GLB 文件头给出的长度为 ";
    else if (what == "its header needs")
        said = "其文件头需要 ";
    else if (what == "its stream table ends at")
        said = "其流表结束于第 ";
    else if (what == "its stream table gives")
        said = "其流表给出的长度为 ";
    else if (what.compare(0, 6, "chunk ") == 0 && endsWith(what, " ends at") && isNumber(what.substr(6, what.size() - 14)))
        said = "第 " + std::string(what.substr(6, what.size() - 14)) + " 个数据块结束于第 ";
    else
        return {};
    return "文件在 " + std::string(size) + " 字节处结束；" + said + std::string(value) + " 字节";
}

} // namespace

std::string chineseFileReason(const std::string& text)
{
    const std::string_view all(text);
    for (const Fixed& reason : kFixed) {
        const std::string end = std::string(" ") + reason.english;
        // The size must be strictly greater, so a bare reason with no name before it is not
        // translated.
        if (all.size() > end.size() && endsWith(all, end))
            return text.substr(0, text.size() - end.size()) + " " + reason.chinese;
    }
    // "<name> is cut short (<detail>)": the detail too where it is the lengths' usual form.
    constexpr std::string_view cut = " is cut short (";
    // rfind splits at the last occurrence, so a name that itself contains the phrase stays whole.
    const std::size_t cutAt = all.rfind(cut);
    // cutAt > 0 requires a name, and the closing parenthesis must end the text.
    if (cutAt != std::string_view::npos && cutAt > 0 && endsWith(all, ")")) {
        // The detail is the text between the opening phrase and the final ")".
        const std::string_view detail = all.substr(cutAt + cut.size(), all.size() - cutAt - cut.size() - 1);
        const std::string chinese = chineseCutDetail(detail);
        return text.substr(0, cutAt) + " 不完整（" + (chinese.empty() ? std::string(detail) : chinese) + "）";
    }
    // Documents past the reader's bounds: "<name> is larger than N MiB", "<name> has more than N values".
    const struct
    {
        std::string_view lead, end;
        const char *chineseLead, *chineseEnd;
    } bounded[] = {{" is larger than ", " MiB", " 大于 ", " MiB"}, {" has more than ", " values", " 的值超过 ", " 个"}};
    for (const auto& b : bounded) {
        const std::size_t at = all.rfind(b.lead);
        if (at == std::string_view::npos || at == 0 || !endsWith(all, b.end))
            continue;
        // For "a.json is larger than 64 MiB", number is "64". A non-numeric middle part leaves the
        // loop to try the next form.
        const std::string_view number = all.substr(at + b.lead.size(), all.size() - at - b.lead.size() - b.end.size());
        if (isNumber(number))
            return text.substr(0, at) + b.chineseLead + std::string(number) + b.chineseEnd;
    }
    return {};
}

TarsilonLocalizedText localizedFileReason(const std::string& text)
{
    TarsilonLocalizedText localized;
    localized.text = text;
    const std::string chinese = chineseFileReason(text);
    // Only a matched form gives a translation. Otherwise the host shows the English text alone.
    if (!chinese.empty())
        localized.translations.emplace("zh_CN", chinese);
    return localized;
}

} // namespace radiance
