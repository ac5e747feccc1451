// Tileset and KSX document files read and parsed once per file identity: a support check, a profile and
// the source's description of one model each ask for the same documents.
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/TilesetDocument.h>

#include "FileIdentityMemo.h"

#include <atomic>

namespace radiance {

namespace {

// A kept tree costs a few hundred bytes a tile (at most about 100 MB for a 64 MiB document); a few of
// each kind are kept.
constexpr std::size_t kKeptDocuments = 4;

std::atomic<std::uint64_t> g_parses{0};

template <typename Document, typename Parse>
DocumentFileRead readDocumentFile(FileIdentityMemo<std::shared_ptr<const Document>>& memo, const std::string& path,
                                  std::shared_ptr<const Document>& out, std::string& problem, Parse parse)
{
    problem.clear();
    DocumentFileRead outcome = DocumentFileRead::Parsed;
    out = memo.obtain(path, [&](std::shared_ptr<const Document>& fresh) {
        std::string text;
        if (!readJsonDocumentFile(path, text, problem) || text.empty()) {
            outcome = DocumentFileRead::Unread;
            return false;
        }
        g_parses.fetch_add(1, std::memory_order_relaxed);
        auto document = std::make_shared<Document>();
        if (!parse(text, path, *document, &problem)) {
            outcome = DocumentFileRead::Unparsed;
            return false;
        }
        fresh = std::move(document);
        return true;
    });
    return outcome;
}

FileIdentityMemo<SharedTilesetNode>& tilesetMemo()
{
    static FileIdentityMemo<SharedTilesetNode> memo(kKeptDocuments);
    return memo;
}

FileIdentityMemo<std::shared_ptr<const KsxEntryDocument>>& entryMemo()
{
    static FileIdentityMemo<std::shared_ptr<const KsxEntryDocument>> memo(kKeptDocuments);
    return memo;
}

FileIdentityMemo<SharedTilesetNode>& catalogMemo()
{
    static FileIdentityMemo<SharedTilesetNode> memo(kKeptDocuments);
    return memo;
}

} // namespace

DocumentFileRead readTilesetDocumentFile(const std::string& path, SharedTilesetNode& root, std::string& problem)
{
    return readDocumentFile(tilesetMemo(), path, root, problem, parseTilesetDocument);
}

DocumentFileRead readKsxEntryFile(const std::string& path, std::shared_ptr<const KsxEntryDocument>& entry,
                                  std::string& problem)
{
    return readDocumentFile(entryMemo(), path, entry, problem, parseKsxEntry);
}

DocumentFileRead readKsxCatalogFile(const std::string& path, SharedTilesetNode& root, std::string& problem)
{
    return readDocumentFile(catalogMemo(), path, root, problem, parseKsxCatalog);
}

void forgetDocumentFiles()
{
    tilesetMemo().clear();
    entryMemo().clear();
    catalogMemo().clear();
}

std::size_t keptDocumentFileCount()
{
    return tilesetMemo().size() + entryMemo().size() + catalogMemo().size();
}

std::uint64_t documentFileParseCount() { return g_parses.load(std::memory_order_relaxed); }

} // namespace radiance
