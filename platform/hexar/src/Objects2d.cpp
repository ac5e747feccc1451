/*
 * Implements the 2D scene graph. It provides a column-major 3x3 matrix product, attach and detach
 * for nodes and graphics that keep strong child references and plain back pointers in step, and
 * upward walks for the world transform, visibility and layer.
 */
#include "Objects2d.h"

#include <algorithm>

namespace hexar {

Mat3 Mat3::operator*(const Mat3& b) const
{
    Mat3 r;
    // The result is this*b, so b acts first on a column vector.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.at(row, c) = at(row, 0) * b.at(0, c) + at(row, 1) * b.at(1, c) + at(row, 2) * b.at(2, c);
    return r;
}

Mat3 Mat3::fromFloats(const float* f)
{
    Mat3 r;
    // The floats are copied in storage order, so f must already be column-major.
    for (int i = 0; i < 9; ++i)
        r.m[i] = f[i];
    return r;
}

Node2d::~Node2d()
{
    // Children and graphics held elsewhere must not keep pointing at a destroyed node.
    for (auto& c : children)
        c->parent = nullptr;
    for (auto& g : graphics)
        g->node = nullptr;
}

void Graphic2d::detach()
{
    if (!node)
        return;
    Ref<Graphic2d> keep(this);
    auto& list = node->graphics;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<Graphic2d>& g) { return g.get() == this; }),
               list.end());
    node = nullptr;
}

void Node2d::attachGraphic(Graphic2d* graphic)
{
    if (!graphic || graphic->node == this)
        return;
    // The old node's list may hold the last reference, so this keeps the graphic alive through
    // detach.
    Ref<Graphic2d> keep(graphic);
    graphic->detach();
    graphics.push_back(keep);
    graphic->node = this;
}

bool Node2d::isAncestorOf(const Node2d* n) const
{
    for (; n; n = n->parent)
        if (n == this)
            return true;
    return false;
}

bool Node2d::attach(Node2d* child)
{
    // isAncestorOf counts a node as its own ancestor, so attaching a node to itself fails too.
    if (!child || child->isRoot || child->isAncestorOf(this))
        return false;
    Ref<Node2d> keep(child);
    child->detach();
    children.push_back(keep);
    child->parent = this;
    return true;
}

void Node2d::detach()
{
    if (!parent)
        return;
    Ref<Node2d> keep(this);
    auto& list = parent->children;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<Node2d>& n) { return n.get() == this; }),
               list.end());
    parent = nullptr;
}

Mat3 Node2d::world() const
{
    Mat3 m = local;
    for (const Node2d* p = parent; p; p = p->parent)
        m = p->local * m;
    return m;
}

bool Node2d::netVisible() const
{
    // A single hidden ancestor hides the whole subtree.
    for (const Node2d* n = this; n; n = n->parent)
        if (!n->visible)
            return false;
    return true;
}

uint16_t Node2d::effectiveLayer() const
{
    for (const Node2d* n = this; n; n = n->parent)
        if (n->layer)
            return n->layer;
    return 0x0001;
}

Scene2d::Scene2d() : Object(Kind::Scene2d), root(make<Node2d>())
{
    root->isRoot = true;
}

} // namespace hexar
