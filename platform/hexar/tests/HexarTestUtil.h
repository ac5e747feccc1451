// Building scenes through the engine's C interface, rendering offscreen and comparing with golden images.
#pragma once

#include <hexar/hexar.h>

#include <QImage>
#include <QString>

#include <vector>

namespace hexar::test {

// Runs edit(writer) with a temporary material writer and returns what it returns.
template <class Edit>
auto withMaterialWriter(Edit edit)
{
    struct Writer {
        Hxr3dMaterialWriterHandle handle = hxr3dCreateMaterialWriter();
        ~Writer() { hxr3dMaterialWriterHandleDestroy(handle); }
    } w;
    return edit(w.handle);
}

// An offscreen surface and its viewer.
struct Offscreen {
    Offscreen(uint32_t width, uint32_t height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void setViews(const std::vector<Hxr3dSceneViewHandle>& views);
    // Renders one frame and reads it back (null image on failure).
    QImage render();

    HxrSurfaceHandle surface = nullptr;
    Hxr3dViewerHandle viewer = nullptr;
    uint32_t width, height;
};

// A scene with a long-lived writer and its root.
struct SceneBuilder {
    SceneBuilder();
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    Hxr3dNodeHandle addNode(Hxr3dNodeHandle parent = nullptr, const float* matrix = nullptr);
    // A camera on a new node below the root, looking from eye to target with +Z up.
    Hxr3dCameraHandle perspectiveCamera(const float eye[3], const float target[3], float fovY, float zNear = 0.05f,
                                        float zFar = 1e8f);
    Hxr3dCameraHandle orthoCamera(const float eye[3], const float target[3], float halfSize, float zNear = 0.01f,
                                  float zFar = 100.0f);
    Hxr3dSceneViewHandle view(Hxr3dCameraHandle camera, const float bound[4] = nullptr, uint64_t id = 0);
    // A view of an orthographic camera at (0, 0, 10) looking down onto the origin, halfSize units each way.
    Hxr3dSceneViewHandle topView(float halfSize);
    Hxr3dMaterialHandle unlit(float r, float g, float b, float alpha = 1.0f, uint8_t alphaMode = 0);
    // A material made by make(writer) through a temporary material writer.
    template <class Make>
    Hxr3dMaterialHandle material(Make make)
    {
        materials.push_back(withMaterialWriter(make));
        return materials.back();
    }
    Hxr3dModelHandle model(Hxr3dNodeHandle node, Hxr3dMeshHandle mesh, Hxr3dMaterialHandle material, uint64_t id = 0);
    // A model of a LoD mesh on a new node below the root; the caller keeps the mesh.
    Hxr3dModelHandle lodModel(Hxr3dLodMeshHandle mesh, Hxr3dMaterialHandle material);
    void background(float r, float g, float b, float a = 1.0f);

    Hxr3dSceneHandle scene = nullptr;
    Hxr3dSceneWriterHandle writer = nullptr;
    Hxr3dNodeHandle root = nullptr;
    // Handles released by the destructor.
    std::vector<Hxr3dNodeHandle> nodes;
    std::vector<Hxr3dCameraHandle> cameras;
    std::vector<Hxr3dSceneViewHandle> views;
    std::vector<Hxr3dMaterialHandle> materials;
    std::vector<Hxr3dModelHandle> models;
    std::vector<Hxr3dMeshHandle> meshes;
};

// Mesh arrays by value; makeMesh hands them to the engine through a mesh writer.
struct MeshArrays {
    uint8_t topology = HXR3D_TOPOLOGY_TRIANGLE_LIST;
    std::vector<float> positions, normals, uvs, colors;
    std::vector<uint16_t> indices16;
    std::vector<uint32_t> indices32;
};
Hxr3dMeshHandle makeMesh(const MeshArrays& arrays);

// A LoD mesh built through one mesh writer: voxels with points, boxes, and their handles released at
// the end.
struct LodFixture {
    explicit LodFixture(uint64_t rootId = 1, uint8_t topology = HXR3D_TOPOLOGY_SPLATS);
    ~LodFixture();
    LodFixture(const LodFixture&) = delete;
    LodFixture& operator=(const LodFixture&) = delete;

    Hxr3dVoxelHandle child(Hxr3dVoxelHandle parent, uint64_t id);
    // Positions, and RGBA colours when given.
    void points(Hxr3dVoxelHandle voxel, const std::vector<float>& xyz, const std::vector<float>& rgba = {});
    void box(Hxr3dVoxelHandle voxel, const float box[6]);

    Hxr3dMeshWriterHandle writer;
    Hxr3dLodMeshHandle mesh;
    Hxr3dVoxelHandle root;
    std::vector<Hxr3dVoxelHandle> voxels;
};

// Column-major look-at camera-to-world matrix (camera looks along -Z, +Y up).
void lookAt(const float eye[3], const float target[3], const float up[3], float out[16]);
void translation(float x, float y, float z, float out[16]);

// A unit cube (half extent h) with 24 vertices, one colour per face (+X red, -X cyan, +Y green, -Y magenta,
// +Z blue, -Z yellow), normals and 16-bit indices.
Hxr3dMeshHandle cubeMesh(float h = 0.5f, bool faceColours = true);
// A quad in the XY plane at height z with corners (x0, y0) and (x1, y1), uvs (0,0) at (x0, y1).
Hxr3dMeshHandle quadMesh(float x0, float y0, float x1, float y1, float z = 0.0f);

// A sphere centred on the origin, poles on the z axis: rings of latitude and 2 x rings segments of
// longitude, with normals and uvs, 32-bit indices.
Hxr3dMeshHandle sphereMesh(float radius, unsigned rings);
// A line-list mesh from point pairs.
Hxr3dMeshHandle lineMesh(const std::vector<float>& pairs);
Hxr3dMeshHandle fatLine(const std::vector<float>& points, const std::vector<uint16_t>& indices, float width);
Hxr3dTextureSamplerHandle rawTexture(const QImage& image, uint16_t flags);
Hxr3dTextureSamplerHandle encodedTexture(const QImage& image, const char* format, uint16_t flags);

// Compares with tests/golden/<name>.png and writes the image to the artifacts folder. With the
// environment variable HEXAR_UPDATE_GOLDEN set, the golden image is rewritten instead.
bool matchesGolden(const QImage& image, const QString& name, QString* why);

QColor pixel(const QImage& image, int x, int y);
bool near(const QColor& a, const QColor& b, int tolerance = 6);

} // namespace hexar::test
