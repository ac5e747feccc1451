#pragma once

#include <QLoggingCategory>

// The data-routing library's one logging category ("tarsilon.sourcerouter"); message texts carry
// their component tag ("[DataAdapter]", "[DataPluginRegistry]").
Q_DECLARE_LOGGING_CATEGORY(lcSourceRouter)
