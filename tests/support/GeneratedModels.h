#pragma once

#include <QString>

namespace tarsilon::test {

// The load benchmark's models of 300,000 splats (tools/RadianceLoadModels: model.ply, ksx-*/scene.ksx,
// tiles-*/tileset.json, ...) in one folder of the build tree that every test program shares. They are
// written once: by the ctest fixture entry GeneratedModels before the programs that need them start
// (tarsilon_uses_generated_models in cmake/Tarsilon.cmake), or by the first program that asks when it runs
// on its own; again only when they are missing, half written or older than the generator. They are written
// into a fresh sibling folder that takes the folder's place once the generator wrote all of it, and the
// generator ends with the program that started it, so a folder that exists is whole. Callers in other
// processes wait for the one that writes (a lock file beside the folder), without a time bound of their own:
// the test's watchdog bounds the wait. The folder must be read, never written, by tests.
//
// The folder's path; empty on failure, with the reason in `error`. The first call in a process decides; the
// process then holds the models in place (a shared lock) until it ends.
QString generatedModels(QString* error = nullptr);

// The same for models of `splats` splats (a multiple of 8) in `folder`, decided anew at each call; the
// folder's shared lock is held until the process ends.
QString prepareGeneratedModels(const QString& folder, int splats, QString* error = nullptr);

} // namespace tarsilon::test
