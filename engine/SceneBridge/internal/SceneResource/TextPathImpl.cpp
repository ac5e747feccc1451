/*
 * Construction, id changes, validity and equality of a text path's state. An engine-backend text
 * creates a tagged engine path when constructed and retags it whenever the id changes. A
 * mesh-backend text owns no engine path, so its validity comes from its font size and content
 * instead.
 */
#include "SceneResource/TextPathImpl.h"

#include "SceneResource/ShapePathImpl.h"

namespace mervik::SceneBridge {

TextPathImpl::TextPathImpl(const std::uint64_t& id, bool meshBackend) : meshBackend(meshBackend), id(id)
{
    if (!meshBackend)
        path = createTaggedPath(id);
}

bool TextPathImpl::setId(const std::uint64_t& newId)
{
    id = newId;
    if (!meshBackend)
        tagPath(path, newId);
    return true;
}

bool TextPathImpl::isValid() const
{
    if (meshBackend)
        return fontSize > 0.0 && !content.empty();
    // Only the engine handle counts here, so an engine-backend text whose path was rebuilt without
    // a writer reports invalid.
    return path && path->handle() != nullptr;
}

bool TextPathImpl::operator==(const TextPathImpl& o) const
{
    // fontId, shape, color and the three decoration flags are not compared, so texts differing
    // only in those compare equal.
    return content == o.content && fontSize == o.fontSize && lineHeightRatio == o.lineHeightRatio
           && widthLimit == o.widthLimit && xScale == o.xScale && trackPresent == o.trackPresent && bold == o.bold
           && oblique == o.oblique && position.x == o.position.x && position.y == o.position.y
           && verticalAlign == o.verticalAlign && horizontalAlign == o.horizontalAlign && textType == o.textType;
}

} // namespace mervik::SceneBridge
