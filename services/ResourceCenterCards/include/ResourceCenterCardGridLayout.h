#pragma once

// The card grid of the resource-centre card lists: how many square cards per row, how large and how far
// apart, so that a row fills the viewport's width and, when its height is known, the last visible row
// shows roughly half a card. Pure functions; nothing is allocated.
namespace ResourceCenterCardGridLayout {

struct Input
{
    int viewportWidth = 1;  // the viewport's width plus its current left and right margins (below 1: 1)
    int viewportHeight = 0; // 0 when not known (below 0: 0)
    int itemCount = 0;
    int preferredGap = 16;  // below 0: 0
    bool fixedSizeMode = false;
};

struct Candidate
{
    bool valid = false;
    int columns = 0;
    int gap = 0;
    int cardWidth = 0;
    int cardHeight = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    int leftMargin = 0;
    int topMargin = 0;
    int rightMargin = 0;
    int bottomMargin = 0;
    int fullyVisibleRows = 0;
    double nextRowFraction = 0.0;
};

struct Result
{
    int columns = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    int cardWidth = -1;
    int cardHeight = -1;
    int cellWidth = -1;
    int cellHeight = -1;
    int totalRows = 0;
    int fullyVisibleRows = 0;
    int nextRowVisiblePercent = 0;
    int gap = 0;
    int horizontalPitch = 0; // gap + 8
    int verticalPitch = 0;   // gap + 8
    int leftMargin = 0;
    int topMargin = 0;
    int rightMargin = 0;
    int bottomMargin = 0;
};

constexpr int SmallestCard = 244;
constexpr int PreferredCard = 256;
constexpr int LargestCard = 340;
constexpr int CellPadding = 8;

Result compute(const Input& input);
Candidate evaluate(int width, int height, int columns, int gap, int cardSize);
Result makeResult(const Candidate& candidate, const Input& input, int width, int height);

} // namespace ResourceCenterCardGridLayout
