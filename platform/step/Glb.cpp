#include "vel/step/Glb.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

namespace vel::step {
namespace {

using Json = nlohmann::ordered_json;

// A mesh's deflection, relative to the size of its edges: fine enough for a
// review, coarse enough for a browser.
constexpr double kDeflection = 0.01;
constexpr double kAngle = 0.5;

struct Mesh {
  std::vector<float> positions;  // x y z
  std::vector<float> normals;
  std::vector<std::uint32_t> indices;
};

// The triangles of a shape in its own frame: each face's, facing out.
Mesh MeshOf(const TopoDS_Shape& iShape) {
  BRepMesh_IncrementalMesh mesher(iShape, kDeflection, Standard_True, kAngle, Standard_False);
  Mesh mesh;
  for (TopExp_Explorer at(iShape, TopAbs_FACE); at.More(); at.Next()) {
    const TopoDS_Face& face = TopoDS::Face(at.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangles = BRep_Tool::Triangulation(face, location);
    if (triangles.IsNull()) continue;
    const gp_Trsf place = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    const int nodes = triangles->NbNodes();
    std::vector<gp_XYZ> points(static_cast<std::size_t>(nodes));
    std::vector<gp_XYZ> normals(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
    for (int i = 1; i <= nodes; ++i)
      points[static_cast<std::size_t>(i - 1)] = triangles->Node(i).Transformed(place).XYZ();
    for (int i = 1; i <= triangles->NbTriangles(); ++i) {
      int a = 0;
      int b = 0;
      int c = 0;
      triangles->Triangle(i).Get(a, b, c);
      if (reversed) std::swap(b, c);
      const auto ia = static_cast<std::size_t>(a - 1);
      const auto ib = static_cast<std::size_t>(b - 1);
      const auto ic = static_cast<std::size_t>(c - 1);
      // Weighted by area: the cross product's length.
      const gp_XYZ normal = (points[ib] - points[ia]).Crossed(points[ic] - points[ia]);
      for (std::size_t node : {ia, ib, ic}) normals[node] += normal;
      for (std::size_t node : {ia, ib, ic})
        mesh.indices.push_back(base + static_cast<std::uint32_t>(node));
    }
    for (int i = 0; i < nodes; ++i) {
      const gp_XYZ& point = points[static_cast<std::size_t>(i)];
      gp_XYZ normal = normals[static_cast<std::size_t>(i)];
      const double length = normal.Modulus();
      normal = length > 0 ? normal / length : gp_XYZ(0, 0, 1);
      for (int k = 1; k <= 3; ++k) {
        mesh.positions.push_back(static_cast<float>(point.Coord(k)));
        mesh.normals.push_back(static_cast<float>(normal.Coord(k)));
      }
    }
  }
  return mesh;
}

// The binary chunk and the views and accessors into it.
class Buffer {
 public:
  // An accessor of floats (VEC3, with its bounds) or of indices (SCALAR).
  int Add(const void* iData, std::size_t iBytes, std::size_t iCount, bool iIndices,
          const std::vector<float>* iBounds) {
    const std::size_t offset = _bytes.size();
    _bytes.resize(offset + iBytes);
    std::memcpy(_bytes.data() + offset, iData, iBytes);
    while (_bytes.size() % 4 != 0) _bytes.push_back(0);
    Json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", iBytes}};
    view["target"] = iIndices ? 34963 : 34962;
    _views.push_back(view);
    Json accessor = {{"bufferView", _views.size() - 1},
                     {"componentType", iIndices ? 5125 : 5126},
                     {"count", iCount},
                     {"type", iIndices ? "SCALAR" : "VEC3"}};
    if (iBounds) {
      std::array<float, 3> low{}, high{};
      low.fill(std::numeric_limits<float>::max());
      high.fill(std::numeric_limits<float>::lowest());
      for (std::size_t i = 0; i < iBounds->size(); ++i) {
        low[i % 3] = std::min(low[i % 3], (*iBounds)[i]);
        high[i % 3] = std::max(high[i % 3], (*iBounds)[i]);
      }
      accessor["min"] = low;
      accessor["max"] = high;
    }
    _accessors.push_back(accessor);
    return static_cast<int>(_accessors.size() - 1);
  }
  const std::string& Bytes() const { return _bytes; }
  Json Views() const { return _views; }
  Json Accessors() const { return _accessors; }

 private:
  std::string _bytes;
  Json _views = Json::array();
  Json _accessors = Json::array();
};

// A node's matrix, column-major, from a placement.
Json Matrix(const gp_Trsf& iPlace) {
  Json matrix = Json::array();
  for (int column = 1; column <= 4; ++column)
    for (int row = 1; row <= 4; ++row)
      matrix.push_back(row == 4 ? (column == 4 ? 1.0 : 0.0) : iPlace.Value(row, column));
  return matrix;
}

void AppendChunk(std::string& ioGlb, const std::string& iData, std::uint32_t iType, char iPad) {
  std::string data = iData;
  while (data.size() % 4 != 0) data.push_back(iPad);
  const auto put = [&ioGlb](std::uint32_t iValue) {
    for (int i = 0; i < 4; ++i) ioGlb.push_back(static_cast<char>((iValue >> (8 * i)) & 0xff));
  };
  put(static_cast<std::uint32_t>(data.size()));
  put(iType);
  ioGlb += data;
}

}  // namespace

std::string ModelGlb(const Model& iModel) {
  Buffer buffer;
  Json meshes = Json::array();
  Json materials = Json::array();
  Json nodes = Json::array();
  // Each part's shape once, whatever its placements: its primitives' accessors.
  struct Accessors {
    int positions = -1;  // none: a shape without faces
    int normals = -1;
    int indices = -1;
  };
  std::map<const TopoDS_TShape*, Accessors> meshed;
  std::map<std::tuple<double, double, double>, int> materialOf;
  std::map<std::pair<const TopoDS_TShape*, int>, int> meshOf;
  const auto material = [&](const std::optional<Quantity_Color>& iColour) {
    double r = 0.72, g = 0.74, b = 0.77;
    if (iColour) iColour->Values(r, g, b, Quantity_TOC_RGB);  // linear, as glTF takes it
    const auto key = std::make_tuple(r, g, b);
    if (auto found = materialOf.find(key); found != materialOf.end()) return found->second;
    materials.push_back({{"pbrMetallicRoughness",
                          {{"baseColorFactor", {r, g, b, 1.0}},
                           {"metallicFactor", 0.1},
                           {"roughnessFactor", 0.6}}}});
    return materialOf[key] = static_cast<int>(materials.size() - 1);
  };
  const std::vector<ModelEntity>& entities = iModel.Entities();
  for (const ModelEntity& entity : entities) {
    Json node = {{"name", entity.name}, {"extras", {{"path", entity.path}}}};
    std::vector<std::size_t> children = entity.children;
    if (!children.empty()) node["children"] = children;
    if (entity.kind == EntityKind::Part && !entity.shape.IsNull()) {
      const TopoDS_TShape* shape = entity.shape.TShape().get();
      if (!meshed.count(shape)) {
        const Mesh mesh = MeshOf(entity.shape.Located(TopLoc_Location()));
        Accessors& made = meshed[shape];
        if (!mesh.indices.empty()) {
          const std::size_t count = mesh.positions.size() / 3;
          made.positions = buffer.Add(mesh.positions.data(), mesh.positions.size() * 4, count,
                                      false, &mesh.positions);
          made.normals =
              buffer.Add(mesh.normals.data(), mesh.normals.size() * 4, count, false, nullptr);
          made.indices = buffer.Add(mesh.indices.data(), mesh.indices.size() * 4,
                                    mesh.indices.size(), true, nullptr);
        }
      }
      const Accessors accessors = meshed[shape];
      if (accessors.positions >= 0) {
        const int colour = material(entity.colour);
        auto found = meshOf.find({shape, colour});
        if (found == meshOf.end()) {
          meshes.push_back({{"primitives",
                             {{{"attributes",
                                {{"POSITION", accessors.positions}, {"NORMAL", accessors.normals}}},
                               {"indices", accessors.indices},
                               {"material", colour}}}}});
          found = meshOf.emplace(std::make_pair(shape, colour), meshes.size() - 1).first;
        }
        node["mesh"] = found->second;
        // Parents stay in place: each part's placement is the whole chain's.
        node["matrix"] = Matrix(entity.shape.Location().Transformation());
      }
    }
    nodes.push_back(std::move(node));
  }
  Json gltf = {{"asset",
                {{"version", "2.0"},
                 {"generator", "coreview"},
                 {"extras", {{"document", iModel.DocumentName()}, {"sha256", iModel.Sha256()}}}}},
               {"scene", 0},
               {"scenes", {{{"nodes", iModel.Roots()}}}},
               {"nodes", nodes}};
  if (!meshes.empty()) {
    gltf["meshes"] = meshes;
    gltf["materials"] = materials;
    gltf["accessors"] = buffer.Accessors();
    gltf["bufferViews"] = buffer.Views();
    gltf["buffers"] = {{{"byteLength", buffer.Bytes().size()}}};
  }
  std::string glb;
  AppendChunk(glb, gltf.dump(), 0x4E4F534A, ' ');
  if (!meshes.empty()) AppendChunk(glb, buffer.Bytes(), 0x004E4942, '\0');
  std::string whole("glTF", 4);
  const std::uint32_t header[2] = {2, static_cast<std::uint32_t>(12 + glb.size())};
  for (std::uint32_t value : header)
    for (int i = 0; i < 4; ++i) whole.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return whole + glb;
}

}  // namespace vel::step
