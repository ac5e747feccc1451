// GLSL 3.30 sources of the engine's programs, one per material kind plus the background passes.
#include "Shaders.h"

namespace hexar {

namespace {

// Per-instance model-view matrix and normal matrix (view space); clip planes in view space, keeping
// dot(plane, p) <= 0.
const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aMv0;
layout(location = 5) in vec4 aMv1;
layout(location = 6) in vec4 aMv2;
layout(location = 7) in vec4 aMv3;
layout(location = 8) in vec3 aNm0;
layout(location = 9) in vec3 aNm1;
layout(location = 10) in vec3 aNm2;
uniform mat4 uProjection;
uniform int uClipCount;
uniform vec4 uClipPlanes[8];
out float gl_ClipDistance[8];
out vec3 vViewPos;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main()
{
    vec4 p = mat4(aMv0, aMv1, aMv2, aMv3) * vec4(aPosition, 1.0);
    for (int i = 0; i < 8; ++i)
        gl_ClipDistance[i] = i < uClipCount ? -dot(uClipPlanes[i], p) : 1.0;
    vViewPos = p.xyz;
    vNormal = mat3(aNm0, aNm1, aNm2) * aNormal;
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProjection * p;
}
)";

const char* kSurfaceCommon = R"(
in vec3 vViewPos;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
uniform vec4 uColor;
uniform int uUseTexture;
uniform sampler2D uTexture;
uniform int uAlphaMode;
uniform float uAlphaCutoff;
vec4 baseColor()
{
    vec4 c = uColor * vColor;
    if (uUseTexture != 0)
        c *= texture(uTexture, vUv);
    return c;
}
void finish(vec3 rgb, float a)
{
    if (uAlphaMode == 1 && a < uAlphaCutoff)
        discard;
    fragColor = vec4(rgb, uAlphaMode == 2 ? a : 1.0);
}
)";

// Takes the base colour as it is, with no lighting. It compiles only with kSurfaceCommon in front
// of it, because baseColor, finish and the inputs are declared there.
const char* kUnlitFragment = R"(
void main()
{
    vec4 c = baseColor();
    finish(c.rgb, c.a);
}
)";

// Blinn-Phong with the scene's ambient and directional lights (directions toward the light, view
// space); without normals the face normal is used; back faces are lit from their own side.
const char* kPhongFragment = R"(
uniform int uHasNormals;
uniform int uOrtho;
uniform vec3 uSpecular;
uniform float uSpecularStrength;
uniform float uShininess;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec3 uLightDir[8];
uniform vec3 uLightColor[8];
void main()
{
    vec4 c = baseColor();
    vec3 n = uHasNormals != 0 ? normalize(vNormal) : normalize(cross(dFdx(vViewPos), dFdy(vViewPos)));
    if (uHasNormals != 0 && !gl_FrontFacing)
        n = -n;
    vec3 v = uOrtho != 0 ? vec3(0.0, 0.0, 1.0) : normalize(-vViewPos);
    if (dot(n, v) < 0.0 && uHasNormals == 0)
        n = -n;
    vec3 rgb = c.rgb * uAmbient;
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l = uLightDir[i];
        float ndl = max(dot(n, l), 0.0);
        rgb += c.rgb * uLightColor[i] * ndl;
        if (ndl > 0.0) {
            vec3 h = normalize(l + v);
            rgb += uSpecular * uSpecularStrength * pow(max(dot(n, h), 0.0), max(uShininess, 1.0)) * uLightColor[i];
        }
    }
    finish(rgb, c.a);
}
)";

// One instance per segment: a screen-aligned quad around the projected segment, trimmed to a capsule of
// the line width in the fragment shader. The segment is clipped to the near plane first.
const char* kFatlineVertex = R"(
layout(location = 0) in vec3 aP0;
layout(location = 1) in vec3 aP1;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform vec4 uViewport;
uniform float uWidth;
uniform float uNear;
uniform int uClipCount;
uniform vec4 uClipPlanes[8];
out float gl_ClipDistance[8];
flat out vec2 vA;
flat out vec2 vB;
vec2 toScreen(vec4 c)
{
    return (c.xy / c.w * 0.5 + 0.5) * uViewport.zw + uViewport.xy;
}
void main()
{
    vec4 a = uModelView * vec4(aP0, 1.0);
    vec4 b = uModelView * vec4(aP1, 1.0);
    float da = -a.z;
    float db = -b.z;
    if (da < uNear && db < uNear) {
        gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
        for (int i = 0; i < 8; ++i)
            gl_ClipDistance[i] = -1.0;
        vA = vB = vec2(0.0);
        return;
    }
    if (da < uNear)
        a = mix(a, b, (uNear - da) / (db - da));
    else if (db < uNear)
        b = mix(b, a, (uNear - db) / (da - db));
    vec4 ca = uProjection * a;
    vec4 cb = uProjection * b;
    vec2 sa = toScreen(ca);
    vec2 sb = toScreen(cb);
    vec2 d = sb - sa;
    float len = length(d);
    vec2 dir = len > 1e-6 ? d / len : vec2(1.0, 0.0);
    vec2 nrm = vec2(-dir.y, dir.x);
    float hw = uWidth * 0.5 + 1.0;
    bool atB = gl_VertexID >= 2;
    float side = (gl_VertexID & 1) == 1 ? 1.0 : -1.0;
    vec2 s = (atB ? sb + dir * hw : sa - dir * hw) + nrm * side * hw;
    vec4 c = atB ? cb : ca;
    vec4 p = atB ? b : a;
    for (int i = 0; i < 8; ++i)
        gl_ClipDistance[i] = i < uClipCount ? -dot(uClipPlanes[i], p) : 1.0;
    gl_Position = vec4(((s - uViewport.xy) / uViewport.zw * 2.0 - 1.0) * c.w, c.z, c.w);
    vA = sa;
    vB = sb;
}
)";

// Trims the quad from kFatlineVertex to a capsule. t projects the fragment onto segment vA–vB and
// is clamped to [0, 1], so the distance test gives a straight body with round caps. The quad
// reaches half the width plus one pixel past each end, so the caps fit inside it. The max with
// 1e-12 keeps a zero-length segment (vA equal to vB) from dividing by zero; such a segment draws
// as a disc of the line width.
const char* kFatlineFragment = R"(
flat in vec2 vA;
flat in vec2 vB;
uniform float uWidth;
uniform vec4 uColor;
uniform int uAlphaMode;
uniform float uAlphaCutoff;
out vec4 fragColor;
void main()
{
    vec2 p = gl_FragCoord.xy;
    vec2 ab = vB - vA;
    float t = clamp(dot(p - vA, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
    if (length(p - (vA + ab * t)) > uWidth * 0.5)
        discard;
    if (uAlphaMode == 1 && uColor.a < uAlphaCutoff)
        discard;
    fragColor = vec4(uColor.rgb, uAlphaMode == 2 ? uColor.a : 1.0);
}
)";

// Points of LoD voxels. uColorMode: 0 per-point colour, 1 colour ramp, 2 flat colour. The ramp value
// comes from a position component (uRampSource 0), a scalar attribute (1) or a constant (2).
const char* kPointsVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in float aScalar;
layout(location = 3) in vec4 aColor;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform float uPointSize;
uniform int uColorMode;
uniform int uRampSource;
uniform int uRampAxis;
uniform vec2 uRampRange;
uniform float uRampValue;
uniform vec4 uColor;
uniform int uClipCount;
uniform vec4 uClipPlanes[8];
out float gl_ClipDistance[8];
out vec4 vColor;
out float vRamp;
void main()
{
    vec4 p = uModelView * vec4(aPosition, 1.0);
    for (int i = 0; i < 8; ++i)
        gl_ClipDistance[i] = i < uClipCount ? -dot(uClipPlanes[i], p) : 1.0;
    gl_Position = uProjection * p;
    gl_PointSize = uPointSize;
    vColor = uColorMode == 0 ? aColor * uColor : uColor;
    float value = uRampSource == 0 ? aPosition[uRampAxis] : (uRampSource == 1 ? aScalar : uRampValue);
    float range = uRampRange.y - uRampRange.x;
    vRamp = range != 0.0 ? clamp((value - uRampRange.x) / range, 0.0, 1.0) : 0.0;
}
)";

// Point sprites: round points discard whatever lies outside the circle inscribed in the sprite
// square. In colour mode 1 the colour is multiplied by the ramp, read from the texture's middle
// row at vRamp or from builtinRamp. builtinRamp(0) gives (0, 0, 0.5), builtinRamp(0.5) gives (0.5,
// 1, 0.5) and builtinRamp(1) gives (0.5, 0, 0). The alpha handling is the same as finish in
// kSurfaceCommon.
const char* kPointsFragment = R"(
in vec4 vColor;
in float vRamp;
uniform int uRoundPoints;
uniform int uColorMode;
uniform int uUseTexture;
uniform sampler2D uTexture;
uniform int uAlphaMode;
uniform float uAlphaCutoff;
out vec4 fragColor;
vec3 builtinRamp(float t)
{
    return clamp(vec3(1.5 - abs(4.0 * t - 3.0), 1.5 - abs(4.0 * t - 2.0), 1.5 - abs(4.0 * t - 1.0)), 0.0, 1.0);
}
void main()
{
    if (uRoundPoints != 0 && length(gl_PointCoord - vec2(0.5)) > 0.5)
        discard;
    vec4 c = vColor;
    if (uColorMode == 1)
        c.rgb *= uUseTexture != 0 ? texture(uTexture, vec2(vRamp, 0.5)).rgb : builtinRamp(vRamp);
    if (uAlphaMode == 1 && c.a < uAlphaCutoff)
        discard;
    fragColor = vec4(c.rgb, uAlphaMode == 2 ? c.a : 1.0);
}
)";

// A full-viewport triangle without attributes.
const char* kFullscreenVertex = R"(
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Writes uColor as it is, without blending terms. shaderSources pairs it with the fullscreen
// triangle (the Fill kind and the fallback) and with the 2D path vertex shader.
const char* kFillFragment = R"(
uniform vec4 uColor;
out vec4 fragColor;
void main()
{
    fragColor = uColor;
}
)";

// 2D strokes and markers given in viewer pixels (origin top left, y down); uViewport.xy = viewer size.
const char* kPath2dVertex = R"(
layout(location = 0) in vec2 aPixel;
uniform vec4 uViewport;
void main()
{
    gl_Position = vec4(aPixel.x / uViewport.x * 2.0 - 1.0, 1.0 - aPixel.y / uViewport.y * 2.0, 0.0, 1.0);
}
)";

// Equirectangular panorama: world view direction d per pixel, d' = M d, u from the azimuth, v from
// the elevation (Z up), first texture row at the top.
const char* kPanoramaFragment = R"(
uniform vec4 uViewport;
uniform vec3 uForward;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec2 uTanHalf;
uniform int uOrtho;
uniform mat3 uPanoramaRows;
uniform ivec2 uFlip;
uniform sampler2D uTexture;
out vec4 fragColor;
void main()
{
    vec2 ndc = (gl_FragCoord.xy - uViewport.xy) / uViewport.zw * 2.0 - 1.0;
    vec3 d = uOrtho != 0 ? uForward : normalize(uForward + ndc.x * uTanHalf.x * uRight + ndc.y * uTanHalf.y * uUp);
    d = normalize(uPanoramaRows * d);
    float u = 0.5 + atan(d.y, d.x) / 6.283185307179586;
    float v = 0.5 - asin(clamp(d.z, -1.0, 1.0)) / 3.141592653589793;
    if (uFlip.x != 0)
        u = 1.0 - u;
    if (uFlip.y != 0)
        v = 1.0 - v;
    fragColor = vec4(textureLod(uTexture, vec2(u, v), 0.0).rgb, 1.0);
}
)";

} // namespace

// Pairs each program kind with its source pieces. Within each list the pieces are concatenated in
// order after the version line, so the common prelude must stay ahead of the main function that
// uses it.
ShaderSources shaderSources(ProgramKind kind)
{
    switch (kind) {
    case ProgramKind::Unlit:
        // Unlit and Phong share kMeshVertex, with its per-instance matrices and clip distances;
        // only the fragment main differs.
        return {{kMeshVertex}, {kSurfaceCommon, kUnlitFragment}};
    case ProgramKind::Phong:
        return {{kMeshVertex}, {kSurfaceCommon, kPhongFragment}};
    case ProgramKind::Fatline:
        // Fatline draws four vertices per segment instance, using gl_VertexID, which takes the
        // values 0 to 3.
        return {{kFatlineVertex}, {kFatlineFragment}};
    case ProgramKind::Points:
        return {{kPointsVertex}, {kPointsFragment}};
    case ProgramKind::Panorama:
        // The panorama needs no vertex attributes: the fullscreen triangle covers the viewport,
        // and the fragment shader rebuilds each pixel's direction from gl_FragCoord.
        return {{kFullscreenVertex}, {kPanoramaFragment}};
    case ProgramKind::Path2d:
        return {{kPath2dVertex}, {kFillFragment}};
    // Count is not a program. It and Fill both break out of the switch to the shared fullscreen
    // fill below.
    case ProgramKind::Fill:
    case ProgramKind::Count:
        break;
    }
    // Also reached for any value outside the enum: a flat-colour fullscreen triangle.
    return {{kFullscreenVertex}, {kFillFragment}};
}

} // namespace hexar
