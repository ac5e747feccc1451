// Tileset and KSX document files read and parsed once per file identity: a support check, a profile and
// the source's description of one model each ask for the same documents.
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/KsxDocument.h>
#include <RadianceLoader/TilesetDocument.h>
#include <RadianceLoader/TreeMemoryBudget.h>

#include "FileIdentityMemo.h"
#include "ModelAnswers.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace radiance {

namespace {

// A kept tree costs a few hundred bytes a tile (at most about 100 MB for a 64 MiB document); a few of
// each kind are kept.
constexpr std::size_t kKeptDocuments = 4;

std::atomic<std::uint64_t> g_parses{0};

thread_local FileDependencies* t_dependencies = nullptr;
thread_local DocumentPins* t_pins = nullptr;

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

// A parsed document with what it holds of the tree budget, given back with its last reference.
template <typename Document>
struct ChargedDocument
{
    Document document;
    TreeMemoryCharge charge;
};

std::uint64_t tileCount(const TilesetNode& root)
{
    std::uint64_t count = 0;
    std::vector<const TilesetNode*> stack{&root};
    while (!stack.empty()) {
        const TilesetNode* node = stack.back();
        stack.pop_back();
        ++count;
        for (const TilesetNode& child : node->children)
            stack.push_back(&child);
    }
    return count;
}

std::uint64_t tileCount(const KsxEntryDocument&) { return 1; }

template <typename Document, typename Parse>
DocumentFileRead readDocumentFile(DocumentMemo<Document>& memo, const std::string& path,
                                  std::shared_ptr<const Document>& out, std::string& problem, Parse parse)
{
    problem.clear();
    FileDependencies::note(path);
    DocumentFileRead outcome = DocumentFileRead::Parsed;
    int readError = 0;
    // A document this thread holds pinned is kept again as it is, not parsed.
    DocumentPins* const pins = DocumentPins::current();
    const std::string pinKey = pins ? std::to_string(reinterpret_cast<std::uintptr_t>(&memo)) + '\0' +
                                          fileIdentityKey(path)
                                    : std::string();
    const KeptDocument<Document> kept = memo.obtain(path, [&](KeptDocument<Document>& fresh) {
        if (pins) {
            if (auto pinned = std::static_pointer_cast<const Document>(pins->find(pinKey))) {
                fresh.document = std::move(pinned);
                return true;
            }
        }
        std::string text;
        errno = 0;
        if (!readJsonDocumentFile(path, text, problem) || text.empty()) {
            readError = problem.empty() ? errno : 0;
            outcome = DocumentFileRead::Unread;
            return false;
        }
        g_parses.fetch_add(1, std::memory_order_relaxed);
        auto held = std::make_shared<ChargedDocument<Document>>();
        if (!parse(text, path, held->document, &problem)) {
            // A parse cancelled midway says nothing about the file.
            outcome = DocumentFileRead::Unparsed;
            fresh.problem = problem;
            return problem.find(kJsonParseCancelled) == std::string::npos;
        }
        text = std::string();
        // Neither is a refusal for want of room remembered: it says nothing about the file either.
        if (!held->charge.add(tileCount(held->document) * kParsedTileBytes)) {
            outcome = DocumentFileRead::Unparsed;
            problem = toValidUtf8(pathToUtf8(pathFromUtf8(path).filename())) + ": " + treeBudgetFailure();
            return false;
        }
        fresh.document = std::shared_ptr<const Document>(held, &held->document);
        return true;
    });
    out = kept.document;
    if (pins && out)
        pins->hold(pinKey, out);
    if (outcome == DocumentFileRead::Parsed && !out) {
        outcome = DocumentFileRead::Unparsed;
        problem = kept.problem;
    }
    errno = readError;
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

std::string fileIdentityKey(const std::string& path)
{
    std::string key;
    return FileIdentityMemo<int>::identify(path, key) ? key : path + '\0';
}

FileDependencies::FileDependencies() : m_outer(t_dependencies) { t_dependencies = this; }

FileDependencies::~FileDependencies() { t_dependencies = m_outer; }

void FileDependencies::note(const std::string& path)
{
    if (!t_dependencies)
        return;
    const std::string key = fileIdentityKey(path);
    for (FileDependencies* recorder = t_dependencies; recorder; recorder = recorder->m_outer)
        recorder->m_keys.push_back(key);
}

DocumentPins::DocumentPins() : m_outer(t_pins) { t_pins = this; }

DocumentPins::~DocumentPins() { t_pins = m_outer; }

DocumentPins* DocumentPins::current() { return t_pins; }

std::shared_ptr<const void> DocumentPins::find(const std::string& key) const
{
    const auto found = m_documents.find(key);
    return found == m_documents.end() ? nullptr : found->second;
}

void DocumentPins::hold(std::string key, std::shared_ptr<const void> document)
{
    if (m_documents.size() < kMaxPinned)
        m_documents.emplace(std::move(key), std::move(document));
}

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

void forgetDocumentFile(const std::string& path)
{
    tilesetMemo().forget(path);
    entryMemo().forget(path);
    catalogMemo().forget(path);
}

std::size_t keptDocumentFileCount()
{
    return tilesetMemo().size() + entryMemo().size() + catalogMemo().size();
}

std::uint64_t documentFileParseCount() { return g_parses.load(std::memory_order_relaxed); }

} // namespace radiance
