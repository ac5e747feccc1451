/*
 * Creates and owns the one OpenGL 3.3 core context the process draws with, together with an
 * offscreen surface that it is made current on when no window is given. Objects released anywhere
 * only queue their GL names through the defer functions, under a mutex. collectGarbage deletes
 * those names, and every successful makeCurrent runs it. Shader programs are compiled once per
 * kind on first request, with their uniform locations cached. instance() must first run on the GUI
 * thread of a QGuiApplication; shutdown, registered as a post routine, frees the shared objects
 * with the context current and blocks any later creation.
 */
#include "Device.h"

#include "LodRenderer.h"

#include "Core.h"
#include "Shaders.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

namespace hexar {

namespace {

// Guards the five queues below, which the defer functions fill and collectGarbage empties.
std::mutex g_deleteMutex;
std::vector<GLuint> g_deadBuffers, g_deadVaos, g_deadTextures, g_deadFramebuffers, g_deadRenderbuffers;

// The device lives until the application object goes; objects released later only queue names.
Device* g_device = nullptr;
// Set when init fails or by shutdown; instance() then returns null at once and never tries again.
bool g_deviceFailed = false;

// Arguments for glClipControl, which init resolves at run time.
constexpr GLenum GL_LOWER_LEFT_ = 0x8CA1;
constexpr GLenum GL_ZERO_TO_ONE_ = 0x935F;
using ClipControlFn = void (*)(GLenum, GLenum);

} // namespace

// Zero names are skipped and a count of zero or less queues nothing; the names are deleted on the
// next makeCurrent or at shutdown.
void deferDeleteBuffers(const uint32_t* names, int count) noexcept
{
    std::lock_guard<std::mutex> lock(g_deleteMutex);
    for (int i = 0; i < count; ++i)
        if (names[i])
            g_deadBuffers.push_back(names[i]);
}

// A zero name is ignored, so callers may pass a name they never generated.
void deferDeleteVertexArray(uint32_t name) noexcept
{
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(g_deleteMutex);
    g_deadVaos.push_back(name);
}

void deferDeleteTexture(uint32_t name) noexcept
{
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(g_deleteMutex);
    g_deadTextures.push_back(name);
}

void deferDeleteFramebuffer(uint32_t name) noexcept
{
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(g_deleteMutex);
    g_deadFramebuffers.push_back(name);
}

void deferDeleteRenderbuffers(const uint32_t* names, int count) noexcept
{
    std::lock_guard<std::mutex> lock(g_deleteMutex);
    for (int i = 0; i < count; ++i)
        if (names[i])
            g_deadRenderbuffers.push_back(names[i]);
}

Device* Device::instance()
{
    // Both success and failure are remembered, so only the first call does any checks or creation.
    if (g_device || g_deviceFailed)
        return g_device;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        panic("OpenGL needs a QGuiApplication");
        return nullptr;
    }
    // The context and its surfaces are created on the application's thread; a call from elsewhere
    // panics and creates nothing.
    if (QThread::currentThread() != app->thread()) {
        panic("OpenGL work must run on the GUI thread");
        return nullptr;
    }
    // Held in a unique_ptr so a failing init destroys the half-built device; it is only released
    // into g_device on success.
    std::unique_ptr<Device> d(new Device);
    if (!d->init()) {
        g_deviceFailed = true;
        return nullptr;
    }
    g_device = d.release();
    // Makes shutdown run when the application object is destroyed.
    qAddPostRoutine(&Device::shutdown);
    return g_device;
}

Device* Device::existing()
{
    return g_device;
}

void Device::shutdown()
{
    // Cleared first, so existing() sees no device during teardown, and the flag below stops
    // instance() from building a new one.
    Device* d = std::exchange(g_device, nullptr);
    g_deviceFailed = true;
    joinHeapTrim();
    if (!d)
        return;
    // The GL objects can only be deleted with the context current; if that fails, only the Qt
    // objects are destroyed.
    if (d->context_->makeCurrent(d->offscreen_.get())) {
        // Runs before collectGarbage, so names queued while it releases are freed in the same
        // pass.
        releaseLodRenderer();
        d->collectGarbage();
        for (Program& p : d->programs_)
            if (p.id)
                d->gl_->glDeleteProgram(p.id);
        d->gl_->glDeleteVertexArrays(1, &d->emptyVao_);
        d->gl_->glDeleteVertexArrays(1, &d->boxVao_);
        d->gl_->glDeleteBuffers(1, &d->instanceBuffer_);
        d->gl_->glDeleteBuffers(1, &d->boxBuffer_);
        d->context_->doneCurrent();
    }
    delete d;
}

Device::~Device() = default;

bool Device::init()
{
    // Starting from the default format keeps settings the application chose, before the version
    // and profile are forced.
    format_ = QSurfaceFormat::defaultFormat();
    format_.setRenderableType(QSurfaceFormat::OpenGL);
    format_.setVersion(3, 3);
    format_.setProfile(QSurfaceFormat::CoreProfile);
    // A swap interval of 0 asks that buffer swaps not wait for vertical sync.
    format_.setSwapInterval(0);
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format_);
    if (!context_->create()) {
        panic("cannot create an OpenGL context");
        return false;
    }
    const QSurfaceFormat got = context_->format();
    // The driver may return a different version than requested; the pair comparison accepts 4.6
    // and rejects 3.2 or a compatibility profile.
    if (got.version() < qMakePair(3, 3) || got.profile() != QSurfaceFormat::CoreProfile) {
        panic("OpenGL 3.3 core profile is not available");
        return false;
    }
    // From here on, format_ is the format actually obtained.
    format_ = got;
    offscreen_ = std::make_unique<QOffscreenSurface>();
    // Created with the context's format so that makeCurrent(nullptr) can fall back to it.
    offscreen_->setFormat(got);
    offscreen_->create();
    if (!context_->makeCurrent(offscreen_.get())) {
        panic("cannot make the OpenGL context current");
        return false;
    }
    gl_ = context_->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (!gl_ || !gl_->initializeOpenGLFunctions()) {
        panic("cannot resolve the OpenGL 3.3 functions");
        return false;
    }
    // Reversed-Z: depth 1 at the near plane, 0 at the far plane, in [0, 1] when clip control exists.
    if (got.version() >= qMakePair(4, 5) || context_->hasExtension("GL_ARB_clip_control")) {
        // The entry point can be missing even where the version or extension suggests it;
        // clipControl_ then stays false.
        if (auto fn = reinterpret_cast<ClipControlFn>(context_->getProcAddress("glClipControl"))) {
            fn(GL_LOWER_LEFT_, GL_ZERO_TO_ONE_);
            clipControl_ = true;
        }
    }
    gl_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    // Core profile needs a bound VAO for any draw, including attribute-less draws fed from
    // gl_VertexID.
    gl_->glGenVertexArrays(1, &emptyVao_);
    gl_->glGenBuffers(1, &instanceBuffer_);
    // Lets vertex shaders set gl_PointSize.
    gl_->glEnable(GL_PROGRAM_POINT_SIZE);
    base_ = context_->functions();
    base_->glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f); // colour of meshes without vertex colours

    // 12 edges × 2 ends × 3 coordinates. For a=0, k=3, end=1 the point is (1,1,1); for a=1, k=1,
    // end=0 it is (0,0,1).
    float edges[72];
    int n = 0;
    for (int a = 0; a < 3; ++a) // four edges along each axis
        for (int k = 0; k < 4; ++k)
            for (int end = 0; end < 2; ++end) {
                float p[3];
                p[a] = float(end);
                p[(a + 1) % 3] = float(k & 1);
                p[(a + 2) % 3] = float(k >> 1);
                for (float v : p)
                    edges[n++] = v;
            }
    gl_->glGenVertexArrays(1, &boxVao_);
    gl_->glGenBuffers(1, &boxBuffer_);
    gl_->glBindVertexArray(boxVao_);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, boxBuffer_);
    gl_->glBufferData(GL_ARRAY_BUFFER, sizeof edges, edges, GL_STATIC_DRAW);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_->glEnableVertexAttribArray(0);
    gl_->glBindVertexArray(0);
    return true;
}

bool Device::makeCurrent(QSurface* surface)
{
    // A null surface means the device's own offscreen surface.
    if (!context_->makeCurrent(surface ? surface : offscreen_.get()))
        return false;
    // Every successful switch frees the queued names, since deletion needs a current context.
    collectGarbage();
    return true;
}

void Device::collectGarbage()
{
    // The queues are swapped out under the lock and deleted outside it, so deferring callers never
    // wait on GL calls.
    std::vector<GLuint> buffers, vaos, textures, framebuffers, renderbuffers;
    {
        std::lock_guard<std::mutex> lock(g_deleteMutex);
        buffers.swap(g_deadBuffers);
        vaos.swap(g_deadVaos);
        textures.swap(g_deadTextures);
        framebuffers.swap(g_deadFramebuffers);
        renderbuffers.swap(g_deadRenderbuffers);
    }
    if (!framebuffers.empty())
        gl_->glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    if (!renderbuffers.empty())
        gl_->glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
    if (!buffers.empty())
        gl_->glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    if (!vaos.empty())
        gl_->glDeleteVertexArrays(GLsizei(vaos.size()), vaos.data());
    if (!textures.empty())
        gl_->glDeleteTextures(GLsizei(textures.size()), textures.data());
}

namespace {

// Prepends the version line to the given pieces. On failure it returns 0, deletes the shader, and
// stores at most 2047 characters of the info log in log.
GLuint compile(QOpenGLFunctions_3_3_Core& gl, GLenum type, const std::vector<const char*>& parts, std::string& log)
{
    std::vector<const char*> sources{"#version 330 core\n"};
    sources.insert(sources.end(), parts.begin(), parts.end());
    GLuint s = gl.glCreateShader(type);
    gl.glShaderSource(s, GLsizei(sources.size()), sources.data(), nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        gl.glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
        log = buf;
        gl.glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GLuint buildProgram(QOpenGLFunctions_3_3_Core& gl, const std::vector<const char*>& vertex,
                    const std::vector<const char*>& fragment, std::string& error)
{
    std::string log;
    GLuint vs = compile(gl, GL_VERTEX_SHADER, vertex, log);
    // The fragment shader is compiled only if the vertex shader built, so log holds the first
    // failure.
    GLuint fs = vs ? compile(gl, GL_FRAGMENT_SHADER, fragment, log) : 0;
    if (!vs || !fs) {
        if (vs)
            gl.glDeleteShader(vs);
        error = "shader build failed: " + log;
        return 0;
    }
    GLuint id = gl.glCreateProgram();
    gl.glAttachShader(id, vs);
    gl.glAttachShader(id, fs);
    gl.glLinkProgram(id);
    // Deleting the shaders after linking only flags them; they are freed together with the
    // program.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        gl.glGetProgramInfoLog(id, sizeof buf - 1, nullptr, buf);
        gl.glDeleteProgram(id);
        error = std::string("program link failed: ") + buf;
        return 0;
    }
    return id;
}

// built_ is set before the attempt, so a failing kind panics once and afterwards returns null
// without recompiling.
const Program* Device::program(ProgramKind kind)
{
    Program& p = programs_[int(kind)];
    if (built_[int(kind)])
        return p.id ? &p : nullptr;
    built_[int(kind)] = true;
    const ShaderSources src = shaderSources(kind);
    std::string error;
    const GLuint id = buildProgram(*gl_, src.vertex, src.fragment, error);
    if (!id) {
        panic(error);
        return nullptr;
    }
    p.id = id;
    // Locations of uniforms a program does not have come back as -1, the Program defaults, so
    // callers can test for -1 before setting them.
    auto loc = [&](const char* name) { return gl_->glGetUniformLocation(id, name); };
    p.projection = loc("uProjection");
    p.clipCount = loc("uClipCount");
    p.clipPlanes = loc("uClipPlanes");
    p.color = loc("uColor");
    p.useTexture = loc("uUseTexture");
    p.texture = loc("uTexture");
    p.alphaMode = loc("uAlphaMode");
    p.alphaCutoff = loc("uAlphaCutoff");
    p.hasNormals = loc("uHasNormals");
    p.ortho = loc("uOrtho");
    p.specular = loc("uSpecular");
    p.specularStrength = loc("uSpecularStrength");
    p.shininess = loc("uShininess");
    p.ambient = loc("uAmbient");
    p.lightCount = loc("uLightCount");
    p.lightDir = loc("uLightDir");
    p.lightColor = loc("uLightColor");
    p.modelView = loc("uModelView");
    p.viewport = loc("uViewport");
    p.width = loc("uWidth");
    p.zNear = loc("uNear");
    p.pointSize = loc("uPointSize");
    p.roundPoints = loc("uRoundPoints");
    p.colorMode = loc("uColorMode");
    p.rampSource = loc("uRampSource");
    p.rampAxis = loc("uRampAxis");
    p.rampValue = loc("uRampValue");
    p.rampRange = loc("uRampRange");
    p.forward = loc("uForward");
    p.right = loc("uRight");
    p.up = loc("uUp");
    p.tanHalf = loc("uTanHalf");
    p.panoramaRows = loc("uPanoramaRows");
    p.flip = loc("uFlip");
    // The sampler uniform is set to texture unit 0 once here; this leaves the program bound.
    gl_->glUseProgram(id);
    if (p.texture >= 0)
        gl_->glUniform1i(p.texture, 0);
    return &p;
}

QStringList Device::info() const
{
    // glGetString can return null; the line then shows an empty value.
    auto str = [this](GLenum e) {
        const GLubyte* s = gl_->glGetString(e);
        return s ? QString::fromLatin1(reinterpret_cast<const char*>(s)) : QString();
    };
    QStringList lines;
    lines << QStringLiteral("Vendor: ") + str(GL_VENDOR);
    lines << QStringLiteral("Renderer: ") + str(GL_RENDERER);
    lines << QStringLiteral("OpenGL: ") + str(GL_VERSION);
    lines << QStringLiteral("GLSL: ") + str(GL_SHADING_LANGUAGE_VERSION);
    lines << QStringLiteral("Depth: %1").arg(clipControl_ ? QStringLiteral("reversed-Z, 32-bit float, clip control")
                                                          : QStringLiteral("reversed-Z, 32-bit float"));
    lines << QStringLiteral("Max texture size: %1").arg(maxTextureSize_);
    return lines;
}

} // namespace hexar
