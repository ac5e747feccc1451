// Holds the GL's rasterizer busy for a test, as a frame of any cost does on a software renderer.
#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <QSurfaceFormat>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tarsilon::test {

// Holds the GL's rasterizer in the middle of work queued ahead of anything drawn later, as a frame of any
// cost does: the fragments of a large target of a context of its own spin until let go (or, as a safeguard,
// after `limit`). The software rasterizer ends a shader's loops after 65535 turns, so the hold is in the
// number of fragments: 16 million times that many turns outlast any ceiling, and end at once when let go.
class RasterizerHold {
public:
    explicit RasterizerHold(std::chrono::seconds limit)
    {
        QSurfaceFormat format;
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CoreProfile);
        context_.setFormat(format);
        surface_.setFormat(format);
        surface_.create();
        if (!context_.create() || !context_.makeCurrent(&surface_))
            return;
        gl_ = context_.versionFunctions<QOpenGLFunctions_4_5_Core>();
        if (!gl_ || !gl_->initializeOpenGLFunctions())
            return;
        const char* vertex = "#version 450\nvoid main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }\n";
        const char* fragment = "#version 450\n"
                               "layout(std430, binding = 0) coherent buffer Gate { uint open; };\n"
                               "out vec4 colour;\n"
                               "void main() {\n"
                               "  for (uint i = 0u; i < 65000u && atomicAdd(open, 0u) == 0u; ++i) {}\n"
                               "  colour = vec4(1.0);\n"
                               "}\n";
        program_ = gl_->glCreateProgram();
        for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = gl_->glCreateShader(type);
            gl_->glShaderSource(shader, 1, &source, nullptr);
            gl_->glCompileShader(shader);
            gl_->glAttachShader(program_, shader);
            gl_->glDeleteShader(shader);
        }
        gl_->glLinkProgram(program_);
        GLint linked = 0;
        gl_->glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        gl_->glGenBuffers(1, &gate_);
        gl_->glBindBuffer(GL_SHADER_STORAGE_BUFFER, gate_);
        const GLuint closed = 0;
        gl_->glBufferStorage(GL_SHADER_STORAGE_BUFFER, sizeof closed, &closed, flags);
        open_ = static_cast<GLuint*>(gl_->glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, sizeof closed, flags));
        gl_->glGenRenderbuffers(1, &colour_);
        gl_->glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        gl_->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        gl_->glGenFramebuffers(1, &fbo_);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        gl_->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        gl_->glGenVertexArrays(1, &vao_);
        if (!linked || !open_ || gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return;
        gl_->glViewport(0, 0, kSize, kSize);
        gl_->glUseProgram(program_);
        gl_->glBindVertexArray(vao_);
        gl_->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, gate_);
        gl_->glDrawArrays(GL_TRIANGLES, 0, 3);
        gl_->glFlush();
        context_.doneCurrent(); // as in the viewer, where the engine's context is the only one
        holding_ = true;
        safeguard_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!letGo_.wait_for(lock, limit, [this] { return released_; })) {
                timedOut_ = true;
                __atomic_store_n(open_, 1u, __ATOMIC_SEQ_CST);
            }
        });
    }
    ~RasterizerHold()
    {
        release();
        if (gl_ && context_.makeCurrent(&surface_)) {
            gl_->glFinish();
            if (open_) {
                gl_->glBindBuffer(GL_SHADER_STORAGE_BUFFER, gate_);
                gl_->glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
            }
            gl_->glDeleteBuffers(1, &gate_);
            gl_->glDeleteFramebuffers(1, &fbo_);
            gl_->glDeleteRenderbuffers(1, &colour_);
            gl_->glDeleteVertexArrays(1, &vao_);
            gl_->glDeleteProgram(program_);
            context_.doneCurrent();
        }
    }
    // Still held (not let go by the safeguard).
    bool holding() const { return holding_ && !timedOut_; }
    // Held at all (an OpenGL 4.5 context of its own drew the work).
    bool started() const { return holding_; }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        letGo_.notify_all();
        if (safeguard_.joinable())
            safeguard_.join();
        if (open_)
            __atomic_store_n(open_, 1u, __ATOMIC_SEQ_CST);
    }

private:
    static constexpr GLsizei kSize = 4096;
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    QOpenGLFunctions_4_5_Core* gl_ = nullptr;
    GLuint program_ = 0, gate_ = 0, colour_ = 0, fbo_ = 0, vao_ = 0;
    GLuint* open_ = nullptr;
    bool holding_ = false;
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool released_ = false;
    std::atomic<bool> timedOut_{false};
    std::thread safeguard_;
};

} // namespace tarsilon::test
