// Resource cards painted offscreen: 100 cards with thumbnails through the card delegate into an image,
// and one repaint of a 1280 x 1000 card list (the GUI thread's frame budget is 16 ms).
#include "ResourceCenterCardListView.h"
#include "ResourceCenterCardViewModel.h"
#include "ResourceCenterResourceCardDelegate.h"


#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <UxBenchApplication.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

void ensureApplication()
{
    static char name[] = "CardPaintBench";
    // The name buffer is static, so it outlives this call.
    tarsilon::bench::ensureUxApplication(name);
}

// 100 cards, each with its own 512 x 320 thumbnail, every fifth one without (placeholder).
std::unique_ptr<QStandardItemModel> cardModel()
{
    // The meta types are registered before QVariant::fromValue wraps the card below.
    registerResourceCenterCardMetaTypes();
    auto model = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < 100; ++i) {
        ResourceCenterCardViewModel card;
        card.resourceId = QString::number(i);
        card.name = QStringLiteral("Scans > scan_%1.ply").arg(i);
        card.secondaryLine = QStringLiteral("3DGS · PLY · 12.50 MB");
        card.lastOpenedText = QStringLiteral("Opened 5 minutes ago");
        card.thumbnailKind = 3;
        card.actionIds = QStringList{QStringLiteral("open-current-window"), QStringLiteral("more")};
        // Only card 3 is marked current.
        card.current = i == 3;
        // Cards 4, 9, …, 99 get no image, so 20 of the 100 cards take the placeholder path and 80
        // take a thumbnail.
        if (i % 5 != 4) {
            QImage image(512, 320, QImage::Format_RGB32);
            // The hue steps by 37 degrees per card, so neighbouring cards differ in colour.
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            card.thumbnailImage = image;
            card.thumbnailState = 0;
        }
        auto* item = new QStandardItem;
        item->setData(QVariant::fromValue(card), ResourceCenterResourceCardDelegate::CardViewModelRole);
        model->appendRow(item);
    }
    return model;
}

void Paint100CardsWithThumbnails(benchmark::State& state)
{
    ensureApplication();
    const auto model = cardModel();
    ResourceCenterCardListView view;
    // The second size, 264, is the cell stride used for the grid below.
    ResourceCenterResourceCardDelegate delegate(QSize(256, 256), QSize(264, 264));
    // A 10 × 10 grid of 264-pixel cells, 2640 × 2640 pixels.
    QImage target(10 * 264, 10 * 264, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    for (auto _ : state) {
        QPainter painter(&target);
        for (int i = 0; i < 100; ++i) {
            // For example, i = 23 gives the cell at (3 × 264, 2 × 264) = (792, 528).
            option.rect = QRect((i % 10) * 264, (i / 10) * 264, 264, 264);
            delegate.paint(&painter, option, model->index(i, 0));
        }
    }
    // The items are cards painted, so the report shows cards per second.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(Paint100CardsWithThumbnails)->Unit(benchmark::kMillisecond);

void RepaintFullWindowOfCards(benchmark::State& state)
{
    ensureApplication();
    const auto model = cardModel();
    ResourceCenterCardListView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setSpacing(16);
    // The delegate is parented to the view and deleted with it.
    auto* delegate = new ResourceCenterResourceCardDelegate(QSize(256, 256), QSize(264, 264), &view);
    view.setItemDelegate(delegate);
    // The model is declared before the view, so it outlives the view that shows it.
    view.setModel(model.get());
    view.resize(1280, 1000);
    view.show();
    // Lets layout and the first paint finish before the timed renders.
    QApplication::processEvents();
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&target);
    }
    // Milliseconds per repaint beside the budget it must stay within.
    state.counters["budget_ms"] = 16;
    // The rate is 0.001 × repaints per second, inverted, which gives milliseconds per repaint; for
    // example, 500 repaints in 2 s report 4 ms.
    state.counters["frame_ms"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RepaintFullWindowOfCards)->Unit(benchmark::kMillisecond);

} // namespace
