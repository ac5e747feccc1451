#include "TarsilonDataLoadRecords.h"

namespace TarsilonDataLoadRecords {

void registerMetaTypes()
{
    qRegisterMetaType<LocalizedText>("LocalizedText");
    qRegisterMetaType<TarsilonUserMessage>("TarsilonUserMessage");
    qRegisterMetaType<DataLoadNotice>("DataLoadNotice");
    qRegisterMetaType<DataLoadResult>("DataLoadResult");
    qRegisterMetaType<DataLoadProgress>("DataLoadProgress");
    qRegisterMetaType<DataLoadFailure>("DataLoadFailure");
    qRegisterMetaType<DataLoadTransactionState>("DataLoadTransactionState");
    qRegisterMetaType<DataLoadTransactionResult>("DataLoadTransactionResult");
    qRegisterMetaType<RenderControlSettingsApplyFailure>("RenderControlSettingsApplyFailure");
}

} // namespace TarsilonDataLoadRecords
