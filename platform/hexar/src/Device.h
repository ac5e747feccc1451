// The process's OpenGL device: one 3.3 core context made current on each viewer's surface (window or
// offscreen), the compiled programs and the deferred-delete list.
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QSurfaceFormat>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QSurface;

namespace hexar {

enum class ProgramKind { Unlit, Phong, Fatline, Points, Panorama, Fill, Path2d, Count };

struct Program {
    GLuint id = 0;
    // Uniform locations by name, looked up once.
    GLint projection = -1, clipCount = -1, clipPlanes = -1;
    GLint color = -1, useTexture = -1, texture = -1, alphaMode = -1, alphaCutoff = -1;
    GLint hasNormals = -1, ortho = -1, specular = -1, specularStrength = -1, shininess = -1;
    GLint ambient = -1, lightCount = -1, lightDir = -1, lightColor = -1;
    GLint modelView = -1, viewport = -1, width = -1, zNear = -1;
    GLint pointSize = -1, roundPoints = -1, colorMode = -1, rampSource = -1, rampAxis = -1, rampRange = -1,
          rampValue = -1;
    GLint forward = -1, right = -1, up = -1, tanHalf = -1, panoramaRows = -1, flip = -1;
};

// A program from pieces of vertex and fragment source (GLSL 3.30, after the version line); 0 with
// the reason in `error` when it does not build.
GLuint buildProgram(QOpenGLFunctions_3_3_Core& gl, const std::vector<const char*>& vertex,
                    const std::vector<const char*>& fragment, std::string& error);

class Device {
public:
    // The device, created on first use on the GUI thread; null when OpenGL 3.3 core is unavailable.
    static Device* instance();
    // The device when it was created already; never creates one.
    static Device* existing();
    // Releases the context and the programs; runs when the application object goes (before its
    // platform integration does), after which no device is created any more.
    static void shutdown();
    ~Device();

    QOpenGLFunctions_3_3_Core& gl() { return *gl_; }
    QOpenGLContext* context() const { return context_.get(); }
    const QSurfaceFormat& format() const { return format_; }

    // Makes the context current on the surface (null: the device's offscreen surface).
    bool makeCurrent(QSurface* surface);
    // Frees GL names queued by dead objects; the context must be current.
    void collectGarbage();
    // The program of a kind, built on first use; null after a build failure (reported as a panic).
    const Program* program(ProgramKind kind);

    bool clipControl() const { return clipControl_; }
    GLint maxTextureSize() const { return maxTextureSize_; }
    GLuint emptyVao() const { return emptyVao_; }
    GLuint instanceBuffer() const { return instanceBuffer_; }
    // The twelve edges of the unit cube [0, 1]^3 as a line list, for voxel boxes.
    GLuint unitBoxVao() const { return boxVao_; }
    // Generic vertex attribute values (set while the attribute's array is off).
    QOpenGLFunctions& baseGl() { return *base_; }
    QStringList info() const;

private:
    Device() = default;
    bool init();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> offscreen_;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    QSurfaceFormat format_;
    bool clipControl_ = false;
    GLint maxTextureSize_ = 2048;
    GLuint emptyVao_ = 0;
    GLuint instanceBuffer_ = 0;
    GLuint boxVao_ = 0, boxBuffer_ = 0;
    QOpenGLFunctions* base_ = nullptr;
    Program programs_[int(ProgramKind::Count)];
    bool built_[int(ProgramKind::Count)] = {};
};

} // namespace hexar
