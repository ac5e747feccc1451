/*
 * Maps a 2D camera onto a viewer-pixel viewport and draws each scene view of a 2D viewer as a
 * background plus black or white strokes and markers. A View2dSetup is built fresh per view per
 * frame from the camera's frustum, its node's world matrix and the viewer size; project, unproject
 * and worldToPixel share the one mapping it stores. render clears the frame, then for each valid
 * view sets viewport and scissor, paints the background and calls drawStrokes, which uploads lines
 * and marker squares into one buffer made on first use. The frame leaves through the FrameTarget,
 * which readFrame also reads.
 */
#include "View2d.h"

#include "Device.h"
#include "GpuTypes.h"
#include "Strokes2d.h"
#include "Viewer.h"

#include <cmath>

namespace hexar {

namespace {

// Inverse of an affine 3x3 matrix (last row 0, 0, 1); false when singular or not finite.
bool invertAffine(const Mat3& m, Mat3& out)
{
    // The 2x2 part is inverted directly and the translation t becomes -(A^-1 t). Example: scale 2
    // with translation (4, 0) inverts to scale 0.5 with translation (-2, 0). The third row comes
    // from Mat3().
    const double a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300)
        return false;
    const double tx = m.at(0, 2), ty = m.at(1, 2);
    out = Mat3();
    out.at(0, 0) = d / det;
    out.at(0, 1) = -b / det;
    out.at(1, 0) = -c / det;
    out.at(1, 1) = a / det;
    out.at(0, 2) = -(out.at(0, 0) * tx + out.at(0, 1) * ty);
    out.at(1, 2) = -(out.at(1, 0) * tx + out.at(1, 1) * ty);
    return true;
}

Hxr2dPoint apply(const Mat3& m, Hxr2dPoint p)
{
    return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2), m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2)};
}

} // namespace

PickList2d::~PickList2d() = default;

// ---- View setup ------------------------------------------------------------------------------------

View2dSetup::View2dSetup(const SceneView2d& view)
{
    const Camera2d* cam = view.camera.get();
    const Viewer2d* viewer = view.viewer;
    // ok stays false here, so project and unproject return (0, 0).
    if (!cam || !cam->node || !viewer || !viewer->width || !viewer->height)
        return;
    const float* b = cam->viewBound;
    // Each value is floored on its own and not clamped to the viewer.
    x = std::floor(double(b[2]) * viewer->width);
    y = std::floor(double(b[3]) * viewer->height);
    w = std::floor(double(b[0]) * viewer->width);
    h = std::floor(double(b[1]) * viewer->height);
    fw = cam->frustum[0];
    fh = cam->frustum[1];
    left = cam->frustum[2];
    top = cam->frustum[3];
    cameraToWorld = cam->node->world();
    // fw and fh need only be non-zero; a negative one mirrors the mapping.
    ok = w >= 1 && h >= 1 && std::isfinite(x + y + w + h) && std::fabs(fw) > 0 && std::fabs(fh) > 0
         && std::isfinite(fw + fh + left + top) && invertAffine(cameraToWorld, worldToCamera);
}

Hxr2dPoint View2dSetup::project(Hxr2dPoint world) const
{
    if (!ok)
        return {0, 0};
    const Hxr2dPoint c = apply(worldToCamera, world);
    // y is flipped because top is the highest camera y while pixel rows grow down. Example:
    // frustum {2, 2, -1, 1} and a 100 x 100 viewport at (0, 0) map camera (0, 0) to pixel (50, 50)
    // and (-1, 1) to (0, 0).
    return {x + (c.x - left) / fw * w, y + (top - c.y) / fh * h};
}

Mat3 View2dSetup::worldToPixel() const
{
    Mat3 p;
    p.at(0, 0) = w / fw;
    p.at(0, 2) = x - left * w / fw;
    p.at(1, 1) = -h / fh;
    p.at(1, 2) = y + top * h / fh;
    // The same map as project in one matrix: p turns camera coordinates into pixels after
    // worldToCamera is applied.
    return p * worldToCamera;
}

Hxr2dPoint View2dSetup::unproject(Hxr2dPoint pixel) const
{
    if (!ok)
        return {0, 0};
    // Inverse of project: pixel to camera coordinates, then to the world through cameraToWorld.
    const Hxr2dPoint c{left + (pixel.x - x) / w * fw, top - (pixel.y - y) / h * fh};
    return apply(cameraToWorld, c);
}

// ---- Viewer ----------------------------------------------------------------------------------------

Viewer2d::Viewer2d(Surface* s) : Object(Kind::Viewer2d), surface(s) {}

Viewer2d::~Viewer2d()
{
    // Zero names mean drawStrokes never ran and there is nothing to free.
    if (vbo_)
        deferDeleteBuffers(&vbo_, 1);
    if (vao_)
        deferDeleteVertexArray(vao_);
    // A view may since belong to another viewer, so only back pointers naming this one are
    // cleared.
    for (auto& v : views)
        if (v->viewer == this)
            v->viewer = nullptr;
}

void Viewer2d::setViews(const Hxr2dSceneViewHandle* list, uint32_t count)
{
    replaceViews(views, list, count, this);
}

void Viewer2d::resize(uint32_t w, uint32_t h)
{
    // A zero size is ignored and the previous size kept.
    if (!w || !h)
        return;
    width = w;
    height = h;
    if (surface)
        surface->resize(w, h);
}

void Viewer2d::render()
{
    Device* dev = target_.prepare(surface.get(), width, height);
    if (!dev)
        return;
    auto& gl = dev->gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo());
    gl.glViewport(0, 0, GLsizei(width), GLsizei(height));
    // With scissor off, the first clear turns the whole frame black; scissor is then on to confine
    // each view.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_SCISSOR_TEST);
    for (const auto& view : views) {
        const View2dSetup vs(*view);
        if (!vs.valid() || !view->scene)
            continue;
        // Flip to GL's bottom-left origin. Example: height 600, y 100, h 200 give 300.
        const GLint glY = GLint(height) - GLint(vs.y) - GLint(vs.h);
        gl.glViewport(GLint(vs.x), glY, GLsizei(vs.w), GLsizei(vs.h));
        gl.glScissor(GLint(vs.x), glY, GLsizei(vs.w), GLsizei(vs.h));
        // Background: opaque fills, transparent leaves what earlier views drew, in between blends.
        const float* bg = view->scene->background;
        // NaN alpha counts as opaque; alpha and opaque colors are clamped to 0..1.
        const float a = std::isnan(bg[3]) ? 1.0f : std::fmin(std::fmax(bg[3], 0.0f), 1.0f);
        if (a >= 1.0f) {
            gl.glClearColor(std::fmin(std::fmax(bg[0], 0.0f), 1.0f), std::fmin(std::fmax(bg[1], 0.0f), 1.0f),
                            std::fmin(std::fmax(bg[2], 0.0f), 1.0f), 1.0f);
            gl.glClear(GL_COLOR_BUFFER_BIT);
        } else if (a > 0.0f) {
            if (const Program* p = dev->program(ProgramKind::Fill)) {
                gl.glUseProgram(p->id);
                gl.glEnable(GL_BLEND);
                // Color blends by the background's alpha, while the destination alpha gains the
                // new coverage.
                gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                gl.glUniform4f(p->color, bg[0], bg[1], bg[2], a);
                // The draw takes three vertices from the empty vertex array, so the Fill program
                // gets no vertex data.
                gl.glBindVertexArray(dev->emptyVao());
                gl.glDrawArrays(GL_TRIANGLES, 0, 3);
                gl.glDisable(GL_BLEND);
            }
        }
        drawStrokes(*dev, *view, vs);
    }
    gl.glDisable(GL_SCISSOR_TEST);
    target_.present(*dev, *surface);
}

// Strokes as 1 px lines and markers as small squares, in black or white, whichever stands out more
// from the scene's background.
void Viewer2d::drawStrokes(Device& dev, const SceneView2d& view, const View2dSetup& setup)
{
    const std::vector<GraphicStroke> strokes = collectStrokes(view, setup);
    std::vector<float> lines, squares;
    for (const auto& s : strokes) {
        // These points are drawn as GL_LINES, which pairs consecutive vertices.
        for (const Vec2& p : s.segments) {
            lines.push_back(float(p.x));
            lines.push_back(float(p.y));
        }
        for (const Vec2& m : s.markers) {
            // Each marker becomes two triangles, six vertices, of side 2 * kMarkerHalf around its
            // point.
            const float x0 = float(m.x - kMarkerHalf), x1 = float(m.x + kMarkerHalf);
            const float y0 = float(m.y - kMarkerHalf), y1 = float(m.y + kMarkerHalf);
            squares.insert(squares.end(), {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1});
        }
    }
    if (lines.empty() && squares.empty())
        return;
    const Program* p = dev.program(ProgramKind::Path2d);
    if (!p)
        return;
    auto& gl = dev.gl();
    if (!vao_) {
        gl.glGenVertexArrays(1, &vao_);
        gl.glGenBuffers(1, &vbo_);
        gl.glBindVertexArray(vao_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    const float* bg = view.scene->background;
    // Rec. 709 luminance of the background; ink is black above 0.5, white otherwise. Example: a
    // white background gives 1.0 and black ink.
    const double luminance = 0.2126 * bg[0] + 0.7152 * bg[1] + 0.0722 * bg[2];
    const float ink = luminance > 0.5 ? 0.0f : 1.0f;
    // One upload: line vertices first, then square vertices, split at lineVertices for the two
    // draws.
    std::vector<float> all = std::move(lines);
    const GLsizei lineVertices = GLsizei(all.size() / 2);
    all.insert(all.end(), squares.begin(), squares.end());
    gl.glUseProgram(p->id);
    gl.glUniform4f(p->viewport, float(width), float(height), 0.0f, 0.0f);
    gl.glUniform4f(p->color, ink, ink, ink, 1.0f);
    // The viewport covers the whole viewer, matching the size in the viewport uniform; the scissor
    // set by render still confines drawing to this view.
    gl.glViewport(0, 0, GLsizei(width), GLsizei(height));
    gl.glBindVertexArray(vao_);
    // The array buffer binding is not part of the vertex array's state, so it is bound again
    // before the upload.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(float)), all.data(), GL_STREAM_DRAW);
    gl.glLineWidth(1.0f);
    if (lineVertices)
        gl.glDrawArrays(GL_LINES, 0, lineVertices);
    if (GLsizei(all.size() / 2) > lineVertices)
        gl.glDrawArrays(GL_TRIANGLES, lineVertices, GLsizei(all.size() / 2) - lineVertices);
    gl.glBindVertexArray(0);
}

bool Viewer2d::readFrame(uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride)
{
    return target_.read(rgba, w, h, stride);
}

} // namespace hexar
