/*
 * Registers the data-load record types and TarsilonUserMessage with Qt's meta-type system under
 * their plain names, so that they can be carried by queued signal connections and QVariant once
 * registerMetaTypes has run.
 */
#include "TarsilonDataLoadRecords.h"

namespace TarsilonDataLoadRecords {

void registerMetaTypes()
{
    qRegisterMetaType<DataLoadTransactionRequest>("DataLoadTransactionRequest");
    qRegisterMetaType<DataLoadTransactionState>("DataLoadTransactionState");
    qRegisterMetaType<DataLoadTransactionResult>("DataLoadTransactionResult");
    qRegisterMetaType<DataLoadResult>("DataLoadResult");
    qRegisterMetaType<DataLoadProgress>("DataLoadProgress");
    qRegisterMetaType<DataLoadFailure>("DataLoadFailure");
    qRegisterMetaType<TarsilonUserMessage>("TarsilonUserMessage");
}

} // namespace TarsilonDataLoadRecords
