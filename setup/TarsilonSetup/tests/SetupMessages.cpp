/*
 * Builds, on first use, a table from each Chinese source message of the setup model to its English
 * form, and hands out the same table on every later call. The rows are pairs of UTF-8 literals
 * grouped by where the message comes from: the installer manifest readers, the feature model, the
 * delivery model, the feature selection model and the complete install file list. Each pair is
 * turned into QStrings and inserted into a QHash that lives in a function-local static. Callers
 * look a source text up by exact string.
 */
#include "SetupMessages.h"

#include <utility>

// The returned reference points at a function-local static, so it stays valid until the program
// ends. Its initialization runs once, and C++ makes concurrent first calls wait for it.
const QHash<QString, QString>& setupEnglishTexts()
{
    // An immediately invoked lambda fills the table, which lets the static be const and built in a
    // single expression.
    static const QHash<QString, QString> table = [] {
        // Keys match source texts only if they are identical code unit for code unit, so
        // full-width punctuation such as "：", "（" and "、" must stay exactly as the source writes
        // it. Every %n placeholder appears in both forms, so arg() fills the English text with the
        // same values in the same order. For example, the row for a module owned by several
        // features carries %1, %2 and %3 on both sides.
        const std::pair<const char*, const char*> rows[] = {
            // Installer manifest and its readers.
            {"无法读取安装器 manifest：%1", "Cannot read installer manifest: %1"},
            {"安装器 manifest 格式错误：%1", "Installer manifest format error: %1"},
            {"不支持的安装器 manifest 版本：%1", "Unsupported installer manifest version: %1"},
            {"安装器 manifest 缺少必要字段。", "Installer manifest is missing required fields."},
            {"安装器 manifest 缺少语言配置。", "Installer manifest is missing language configuration."},
            {"安装器 manifest 字段类型错误：%1，预期 %2。", "Installer manifest field has the wrong type: %1; expected %2."},
            {"安装器 manifest 字段不能为空且不能包含首尾空白：%1。",
             "Installer manifest field must not be empty or contain leading or trailing whitespace: %1."},
            {"安装器 manifest 数组不能为空：%1。", "Installer manifest array must not be empty: %1."},
            {"安装器 manifest 包含重复值：%1（%2）。", "Installer manifest contains a duplicate value: %1 (%2)."},
            {"安装器 manifest 包含不支持的字段：%1.%2。", "Installer manifest contains an unsupported field: %1.%2."},
            // Feature model.
            {"不支持的 Product Feature manifest 版本：%1。", "Unsupported Product Feature manifest version: %1."},
            {"安装器 manifest stable ID 格式错误：%1（%2）。", "Installer manifest stable ID has an invalid format: %1 (%2)."},
            {"安装器 manifest 旧组件树包含重复 Module：%1。",
             "Installer manifest legacy component tree contains a duplicate module: %1."},
            {"安装器 manifest 包含重复 Feature ID：%1。", "Installer manifest contains a duplicate feature ID: %1."},
            {"安装器 manifest Feature displaySourceText 必须使用英文：%1（%2）。",
             "Installer manifest feature displaySourceText must use English: %1 (%2)."},
            {"安装器 manifest Feature 使用了不支持的 selectionPolicy：%1（%2）。",
             "Installer manifest feature uses an unsupported selectionPolicy: %1 (%2)."},
            {"安装器 manifest Feature 策略组合非法：%1。", "Installer manifest feature policy combination is invalid: %1."},
            {"安装器 manifest Feature 引用了未知 Module：%1（%2）。",
             "Installer manifest feature references an unknown module: %1 (%2)."},
            {"安装器 manifest Module 被多个 Feature 拥有：%1（%2、%3）。",
             "Installer manifest module is owned by multiple features: %1 (%2, %3)."},
            {"安装器 manifest Module 未归属任何 Feature：%1。", "Installer manifest module is not owned by any feature: %1."},
            {"安装器 manifest 运行依赖必须且只能包含 fileName 或 path：%1。",
             "Installer manifest runtime dependency must contain exactly one of fileName or path: %1."},
            {"安装器 manifest 包含重复运行依赖：%1。", "Installer manifest contains a duplicate runtime dependency: %1."},
            {"安装器 manifest 运行依赖引用了未知 Feature：%1（%2）。",
             "Installer manifest runtime dependency references an unknown feature: %1 (%2)."},
            {"安装器 manifest 运行依赖引用了未包含的 Feature：%1（%2）。",
             "Installer manifest runtime dependency references an excluded feature: %1 (%2)."},
            {"安装器 manifest 运行依赖引用了未知 Module：%1（%2）。",
             "Installer manifest runtime dependency references an unknown module: %1 (%2)."},
            {"安装器 manifest 运行依赖 ownership 不一致：%1。",
             "Installer manifest runtime dependency ownership is inconsistent: %1."},
            {"安装器 manifest 运行依赖 sharedAcrossFeatures 不一致：%1。",
             "Installer manifest runtime dependency sharedAcrossFeatures value is inconsistent: %1."},
            // Delivery model.
            {"不支持的 Delivery Component manifest 版本：%1。", "Unsupported Delivery Component manifest version: %1."},
            {"Feature 与 Delivery Component 模型使用了不同的 Edition。",
             "Feature and Delivery Component models use different Editions."},
            {"安装器 manifest 的 Delivery Component 数组不能为空。",
             "Installer manifest Delivery Component array must not be empty."},
            {"安装器 manifest Delivery Component ID 无效：%1（%2）。",
             "Installer manifest Delivery Component ID is invalid: %1 (%2)."},
            {"安装器 manifest 包含重复的 Delivery Component ID：%1。",
             "Installer manifest contains a duplicate Delivery Component ID: %1."},
            {"只有 core Delivery Component 可以标记为必装：%1。", "Only the core Delivery Component may be required: %1."},
            {"可选 Delivery Component 必须且只能拥有一个 Product Feature：%1。",
             "An optional Delivery Component must own exactly one Product Feature: %1."},
            {"Delivery Component 的 Feature ownership 无效：%1（%2）。",
             "Delivery Component Feature ownership is invalid: %1 (%2)."},
            {"Product Feature 映射到了错误的 Delivery Component：%1（%2）。",
             "Product Feature maps to the wrong Delivery Component: %1 (%2)."},
            {"Delivery Component 的 Module ownership 无效：%1（%2）。",
             "Delivery Component Module ownership is invalid: %1 (%2)."},
            {"安装器 manifest 的 Delivery Component 模型缺少 core。",
             "Installer manifest Delivery Component model is missing core."},
            {"Product Feature 的 Delivery Component 覆盖不完整：%1。",
             "Product Feature Delivery Component coverage is incomplete: %1."},
            {"Runtime Module 的 Delivery Component 覆盖不完整：%1。",
             "Runtime Module Delivery Component coverage is incomplete: %1."},
            {"Delivery 运行依赖必须且只能包含 fileName 或 path：%1。",
             "A Delivery runtime dependency must contain exactly fileName or path: %1."},
            {"Delivery 运行依赖缺失、未知或重复：%1。", "Delivery runtime dependency is missing, unknown, or duplicate: %1."},
            {"Delivery 运行依赖 ownership 不一致：%1。", "Delivery runtime dependency ownership is inconsistent: %1."},
            {"Delivery 运行依赖覆盖不完整。", "Delivery runtime dependency coverage is incomplete."},
            // Feature selection model.
            {"无法初始化 Product Feature 选择模型：Feature ID 无效或重复（%1）。",
             "Cannot initialize Product Feature selection model: invalid or duplicate feature ID (%1)."},
            {"无法初始化 Product Feature 选择模型：Module ownership 无效（%1）。",
             "Cannot initialize Product Feature selection model: invalid module ownership (%1)."},
            {"无法初始化 Product Feature 选择模型：Module 未映射（%1）。",
             "Cannot initialize Product Feature selection model: module is not mapped (%1)."},
            // Install file manifest.
            {"安装包缺少 install_file_manifest.json，无法按完整清单检查安装目录。请重新生成 Bootstrapper 安装包。",
             "The setup package is missing install_file_manifest.json, so the installation directory cannot be checked "
             "against the complete file list. Rebuild the Bootstrapper setup package."},
            {"完整安装文件清单格式错误：%1", "The complete install file list has a format error: %1"},
            {"不支持的完整安装文件清单版本：%1", "Unsupported complete install file list version: %1"},
            {"完整安装文件清单类型不匹配。", "The complete install file list has the wrong kind."},
            {"完整安装文件清单使用了不支持的哈希算法。", "The complete install file list uses an unsupported hash algorithm."},
            {"完整安装文件清单的 Delivery Component 版本与当前安装器不匹配。",
             "The Delivery Component version of the complete install file list does not match this installer."},
            {"完整安装文件清单与当前安装包不匹配。", "The complete install file list does not match this setup package."},
            {"完整安装文件清单不包含安装文件。", "The complete install file list contains no install files."},
            {"完整安装文件清单包含无效路径：%1", "The complete install file list contains an invalid path: %1"},
            {"完整安装文件清单包含重复路径：%1", "The complete install file list contains a duplicate path: %1"},
            {"完整安装文件清单引用了未知 Delivery Component：%1（%2）。",
             "The complete install file list references an unknown Delivery Component: %1 (%2)."},
            {"完整安装文件清单条目格式错误：%1", "The complete install file list has a malformed entry: %1"},
        };
        // The table is filled locally and returned, so the static only ever holds the finished
        // table.
        QHash<QString, QString> hash;
        // The literals are UTF-8 bytes, so each side is decoded with fromUtf8, never as Latin-1.
        // If two rows had the same source text, QHash::insert would keep only the later row's
        // English text.
        for (const auto& [source, english] : rows)
            hash.insert(QString::fromUtf8(source), QString::fromUtf8(english));
        return hash;
    }();
    // Each call after the first returns this same table without rebuilding it.
    return table;
}
