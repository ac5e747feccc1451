// Tileset and KSX document files read and parsed once per file identity: a support check, a profile and
// the source's description of one model each ask for the same documents.
#include <RadianceLoader/JsonReader.h>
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

// A parsed document, or the refusal of one: its problem alone, never its text or a tree, so that the
// next reader of a refused file (the GUI thread after a read ahead) does not parse it again.
template <typename Document>
struct KeptDocument
{
    std::shared_ptr<const Document> document;
    std::string problem;
};

template <typename Document>
using DocumentMemo = FileIdentityMemo<KeptDocument<Document>>;

template <typename Document, typename Parse>
DocumentFileRead readDocumentFile(DocumentMemo<Document>& memo, const std::string& path,
                                  std::shared_ptr<const Document>& out, std::string& problem, Parse parse)
{
    problem.clear();
    DocumentFileRead outcome = DocumentFileRead::Parsed;
    const KeptDocument<Document> kept = memo.obtain(path, [&](KeptDocument<Document>& fresh) {
        std::string text;
        if (!readJsonDocumentFile(path, text, problem) || text.empty()) {
            outcome = DocumentFileRead::Unread;
            return false;
        }
        g_parses.fetch_add(1, std::memory_order_relaxed);
        auto document = std::make_shared<Document>();
        if (!parse(text, path, *document, &problem)) {
            // A parse cancelled midway says nothing about the file.
            outcome = DocumentFileRead::Unparsed;
            fresh.problem = problem;
            return problem.find(kJsonParseCancelled) == std::string::npos;
        }
        fresh.document = std::move(document);
        return true;
    });
    out = kept.document;
    if (outcome == DocumentFileRead::Parsed && !out) {
        outcome = DocumentFileRead::Unparsed;
        problem = kept.problem;
    }
    return outcome;
}

DocumentMemo<TilesetNode>& tilesetMemo()
{
    static DocumentMemo<TilesetNode> memo(kKeptDocuments);
    return memo;
}

DocumentMemo<KsxEntryDocument>& entryMemo()
{
    static DocumentMemo<KsxEntryDocument> memo(kKeptDocuments);
    return memo;
}

DocumentMemo<TilesetNode>& catalogMemo()
{
    static DocumentMemo<TilesetNode> memo(kKeptDocuments);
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
