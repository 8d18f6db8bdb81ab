#include "ShapeView.h"

#include <Aspect_DisplayConnection.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <Graphic3d_Camera.hxx>
#include <Graphic3d_MaterialAspect.hxx>
#include <Image_AlienPixMap.hxx>
#include <Quantity_Color.hxx>
#include <Standard_Failure.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TopoDS_Compound.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>
#include <V3d_ImageDumpOptions.hxx>

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "Graphics.h"
#include "Progress.h"
#include "vel/step/EntityNames.h"
#include "vel/step/Model.h"

namespace studio {
namespace {

const Quantity_Color kUnpainted(0.70, 0.72, 0.75, Quantity_TOC_RGB);
const Quantity_Color kSelected(0.00, 0.80, 0.90, Quantity_TOC_RGB);
const Quantity_Color kUIActive(0.95, 0.15, 0.85, Quantity_TOC_RGB);
// A piece of the making of a view, between two turns of the event loop.
constexpr auto kMakingStep = std::chrono::milliseconds(30);
// The parts of one colour drawn as one shape, at most this many.
constexpr std::size_t kPartsAChunk = 1000;
// Further than this, a press and its release are a drag, not a click.
constexpr int kClickSlack = 4;
constexpr double kZoomPerNotch = 1.15;
constexpr double kFitMargin = 0.05;
constexpr double kFacetAngle = 6.0 * M_PI / 180.0;

// A part as picked: the part's own selection, and nothing drawn (the scene
// draws it).
class PickedPart final : public AIS_Shape {
 public:
  using AIS_Shape::AIS_Shape;
  using AIS_Shape::BoundingBox;

  // Where the picking looks for it: the part's extent, as nothing is drawn.
  void BoundingBox(Bnd_Box& oBox) override { oBox = AIS_Shape::BoundingBox(); }

 protected:
  void Compute(const Handle(PrsMgr_PresentationManager) &, const Handle(Prs3d_Presentation) &,
               const Standard_Integer) override {}
};

}  // namespace

std::unordered_map<std::string, std::string> ProductsOfNumberedInstances(
    const vel::step::Model& iModel) {
  std::unordered_map<std::string, std::string> products;
  for (const vel::step::ModelEntity& entity : iModel.Entities()) {
    // A number, and the suffix that tells siblings of one name apart.
    const bool numbered = std::none_of(entity.name.begin(), entity.name.end(), [](char iChar) {
      return std::isalpha(static_cast<unsigned char>(iChar)) ||
             static_cast<unsigned char>(iChar) >= 0x80;
    });
    if (numbered && !entity.product.empty() && entity.product != entity.name)
      products.emplace(entity.path, vel::step::Printable(entity.product));
  }
  return products;
}

ModelView* MakeModelView(const std::shared_ptr<const vel::step::Model>& iModel, QWidget* iParent,
                         std::string& oWhy) {
  const Handle(OpenGl_GraphicDriver) driver = TheGraphicDriver(oWhy);
  if (driver.IsNull()) return nullptr;
  try {
    return new ShapeView(iModel, driver, iParent);
  } catch (const Standard_Failure& failure) {
    oWhy = std::string("cannot draw in 3D: ") + failure.GetMessageString();
    return nullptr;
  }
}

ShapeView::ShapeView(std::shared_ptr<const vel::step::Model> iModel,
                     const Handle(OpenGl_GraphicDriver) & iDriver, QWidget* iParent)
    : ModelView(iParent),
      _model(std::move(iModel)),
      _viewer(new V3d_Viewer(iDriver)),
      _context(new AIS_InteractiveContext(_viewer)),
      _view(_viewer->CreateView()),
      _surface(new Xw_Window(iDriver->GetDisplayConnection(), "coreview-studio 3D", 0, 0, 16, 16)),
      _window(new Aspect_NeutralWindow()),
      _shapes(_model->Entities().size()),
      _highlights(_model->Entities().size()),
      _selectedBy(_model->Entities().size(), 0) {
  setObjectName("view3d");
  setMinimumSize(120, 120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // A light that comes with the eye, from above on the left, so that the
  // faces of a box seen from a corner differ.
  _viewer->AddLight(new V3d_AmbientLight(Quantity_Color(0.35, 0.35, 0.35, Quantity_TOC_RGB)));
  Handle(V3d_DirectionalLight) light =
      new V3d_DirectionalLight(gp_Dir(0.35, -0.45, -1.0), Quantity_NOC_WHITE, Standard_True);
  _viewer->AddLight(light);
  _viewer->SetLightOn();
  _surface->SetVirtual(true);
  _window->SetVirtual(true);
  _window->SetNativeHandle(_surface->NativeHandle());
  const QSize pixels = Pixels();
  _window->SetSize(pixels.width(), pixels.height());
  _view->SetWindow(_window);
  // Drawn when painted, never as the camera moves.
  _view->SetImmediateUpdate(Standard_False);
  _view->SetBgGradientColors(Quantity_Color(0.92, 0.93, 0.95, Quantity_TOC_RGB),
                             Quantity_Color(0.62, 0.65, 0.70, Quantity_TOC_RGB),
                             Aspect_GradientFillMethod_Vertical, Standard_False);
  _view->SetProj(V3d_XposYnegZpos);
  _context->DefaultDrawer()->SetFaceBoundaryDraw(Standard_True);
  // Round parts drawn round: a facet for every few degrees.
  _context->DefaultDrawer()->SetDeviationAngle(kFacetAngle);
  // Made a piece at a time, the window going on and saying how far it is.
  _progress = std::make_unique<coreview::ProgressLine>("drawing " + _model->DocumentName());
  MakeSome();
}

ShapeView::~ShapeView() {
  _context->RemoveAll(Standard_False);
  _view->Remove();
}

template <class Call>
bool ShapeView::Guarded(const char* iWhat, Call&& iCall) {
  try {
    iCall();
    return true;
  } catch (const Standard_Failure& failure) {
    const std::string why =
        std::string(iWhat) + " (OpenCASCADE: " + failure.GetMessageString() + ")";
    // Told once, not at every paint that fails the same way.
    if (why != _failure) {
      _failure = why;
      emit Failed(QString::fromStdString(why));
    }
    return false;
  }
}

bool ShapeView::IsPart(std::size_t iEntity) const {
  const vel::step::ModelEntity& entity = _model->Entities()[iEntity];
  return entity.kind == vel::step::EntityKind::Part && !entity.shape.IsNull();
}

void ShapeView::MakeSome() {
  const auto& entities = _model->Entities();
  const auto until = std::chrono::steady_clock::now() + kMakingStep;
  const bool going = Guarded("cannot be drawn", [&] {
    while (_making != Stage::Done && std::chrono::steady_clock::now() < until) {
      switch (_making) {
        case Stage::Parts:
          if (_madeUpTo == entities.size()) {
            _making = Stage::Scene;
            _madeUpTo = 0;
          } else {
            AddToScene(_madeUpTo++);
          }
          break;
        case Stage::Scene:
          if (_madeUpTo == _chunks.size()) {
            _making = Stage::Picking;
            _madeUpTo = 0;
            _chunks.clear();
            _filling.clear();
            Fit();
          } else {
            ShowChunk(_madeUpTo++);
          }
          break;
        case Stage::Picking:
          if (_madeUpTo == entities.size()) {
            _making = Stage::Done;
            _progress.reset();
          } else {
            MakePickable(_madeUpTo++);
          }
          break;
        case Stage::Done:
          break;
      }
    }
  });
  if (!going) _making = Stage::Done;
  if (_progress) _progress->Update(MadeShare());
  Redraw();
  if (_making != Stage::Done) QTimer::singleShot(0, this, &ShapeView::MakeSome);
}

double ShapeView::MadeShare() const {
  const double entities = static_cast<double>(std::max<std::size_t>(1, _model->Entities().size()));
  switch (_making) {
    case Stage::Parts:
      return 0.2 * static_cast<double>(_madeUpTo) / entities;
    case Stage::Scene:
      return 0.2 + 0.5 * static_cast<double>(_madeUpTo) /
                       static_cast<double>(std::max<std::size_t>(1, _chunks.size()));
    case Stage::Picking:
      return 0.7 + 0.3 * static_cast<double>(_madeUpTo) / entities;
    case Stage::Done:
      break;
  }
  return 1;
}

void ShapeView::AddToScene(std::size_t iEntity) {
  if (!IsPart(iEntity)) return;
  const vel::step::ModelEntity& entity = _model->Entities()[iEntity];
  // Meshed as fine as the part itself asks (a part used twice, once), not as
  // coarsely as the whole of its colour would.
  StdPrs_ToolTriangulatedShape::Tessellate(entity.shape, _context->DefaultDrawer());
  const Quantity_Color colour = entity.colour.value_or(kUnpainted);
  const std::array<int, 3> key{static_cast<int>(std::lround(colour.Red() * 255)),
                               static_cast<int>(std::lround(colour.Green() * 255)),
                               static_cast<int>(std::lround(colour.Blue() * 255))};
  BRep_Builder builder;
  auto filling = _filling.find(key);
  if (filling == _filling.end() || _chunks[filling->second].parts == kPartsAChunk) {
    _chunks.push_back({colour, TopoDS_Compound(), 0});
    builder.MakeCompound(_chunks.back().shape);
    filling = _filling.insert_or_assign(key, _chunks.size() - 1).first;
  }
  Chunk& chunk = _chunks[filling->second];
  builder.Add(chunk.shape, entity.shape);
  ++chunk.parts;
}

void ShapeView::ShowChunk(std::size_t iChunk) {
  const Chunk& chunk = _chunks[iChunk];
  Handle(AIS_Shape) shape = new AIS_Shape(chunk.shape);
  shape->SetMaterial(Graphic3d_MaterialAspect(Graphic3d_NameOfMaterial_Plastified));
  shape->SetColor(chunk.colour);
  _context->Display(shape, AIS_Shaded, -1, Standard_False);
  _scene.push_back(shape);
}

void ShapeView::MakePickable(std::size_t iEntity) {
  if (!IsPart(iEntity)) return;
  Handle(AIS_Shape) shape = new PickedPart(_model->Entities()[iEntity].shape);
  _shapes[iEntity] = shape;
  _entityOf.emplace(shape.get(), iEntity);
  _context->Display(shape, AIS_Shaded, 0, Standard_False);
}

void ShapeView::ShowHighlight(std::size_t iPart) {
  if (!IsPart(iPart)) return;
  const bool active = std::find(_active.begin(), _active.end(), iPart) != _active.end();
  Handle(AIS_Shape)& highlight = _highlights[iPart];
  if (!active && _selectedBy[iPart] == 0) {
    if (!highlight.IsNull()) _context->Erase(highlight, Standard_False);
    return;
  }
  if (highlight.IsNull()) {
    highlight = new AIS_Shape(_model->Entities()[iPart].shape);
    highlight->SetMaterial(Graphic3d_MaterialAspect(Graphic3d_NameOfMaterial_Plastified));
    // Over the scene's own part, behind whatever is nearer.
    highlight->SetZLayer(Graphic3d_ZLayerId_Top);
  }
  // The UI-active part keeps its colour when it is selected as well.
  highlight->SetColor(active ? kUIActive : kSelected);
  if (_context->IsDisplayed(highlight))
    _context->Redisplay(highlight, Standard_False);
  else
    _context->Display(highlight, AIS_Shaded, -1, Standard_False);
}

std::vector<std::size_t> ShapeView::PartsUnder(const std::string& iPath) const {
  std::vector<std::size_t> parts;
  const vel::step::ModelEntity* top = _model->Find(iPath);
  if (!top) return parts;
  const auto& entities = _model->Entities();
  std::vector<std::size_t> pending{static_cast<std::size_t>(top - entities.data())};
  while (!pending.empty()) {
    const std::size_t entity = pending.back();
    pending.pop_back();
    if (IsPart(entity)) parts.push_back(entity);
    pending.insert(pending.end(), entities[entity].children.rbegin(),
                   entities[entity].children.rend());
  }
  return parts;
}

void ShapeView::ShowSelected(const std::vector<std::string>& iPaths, bool iSelected) {
  Guarded("cannot show the selection", [&] {
    for (const std::string& path : iPaths)
      for (std::size_t part : PartsUnder(path)) {
        int& count = _selectedBy[part];
        const bool was = count > 0;
        count = std::max(0, count + (iSelected ? 1 : -1));
        if (was == (count > 0)) continue;
        if (count > 0)
          _selected.insert(part);
        else
          _selected.erase(part);
        ShowHighlight(part);
      }
  });
  Redraw();
}

void ShapeView::ShowNoneSelected() {
  Guarded("cannot show the selection", [&] {
    for (std::size_t part : std::exchange(_selected, {})) {
      _selectedBy[part] = 0;
      ShowHighlight(part);
    }
  });
  Redraw();
}

void ShapeView::ShowUIActive(const std::string& iPath) {
  if (iPath == _activePath) return;
  _activePath = iPath;
  const std::vector<std::size_t> was = std::exchange(_active, PartsUnder(iPath));
  Guarded("cannot show the UI-active object", [&] {
    for (std::size_t part : was) ShowHighlight(part);
    for (std::size_t part : _active) ShowHighlight(part);
  });
  Redraw();
}

std::vector<std::string> ShapeView::HighlightedParts() const {
  std::vector<std::string> paths;
  paths.reserve(_selected.size());
  for (std::size_t part : _selected)
    if (_context->IsDisplayed(_highlights[part])) paths.push_back(_model->Entities()[part].path);
  return paths;
}

std::vector<std::string> ShapeView::UIActiveParts() const {
  std::vector<std::string> paths;
  for (std::size_t part : _active) {
    const Handle(AIS_Shape)& highlight = _highlights[part];
    Quantity_Color colour;
    if (highlight.IsNull() || !_context->IsDisplayed(highlight)) continue;
    highlight->Color(colour);
    if (colour.IsEqual(kUIActive)) paths.push_back(_model->Entities()[part].path);
  }
  return paths;
}

std::optional<QPoint> ShapeView::ProjectedCentre(const std::string& iPath) const {
  Bnd_Box box;
  for (std::size_t part : PartsUnder(iPath)) BRepBndLib::Add(_model->Entities()[part].shape, box);
  if (box.IsVoid()) return std::nullopt;
  const gp_Pnt centre = (box.CornerMin().XYZ() + box.CornerMax().XYZ()) / 2;
  Standard_Integer x = 0;
  Standard_Integer y = 0;
  _view->Convert(centre.X(), centre.Y(), centre.Z(), x, y);
  const double ratio = devicePixelRatioF();
  return QPoint(static_cast<int>(std::lround(x / ratio)), static_cast<int>(std::lround(y / ratio)));
}

QSize ShapeView::Pixels() const {
  const QSize pixels = size() * devicePixelRatioF();
  return pixels.expandedTo(QSize(1, 1));
}

QPoint ShapeView::ToPixels(QPointF iPosition) const {
  return (iPosition * devicePixelRatioF()).toPoint();
}

void ShapeView::Fit() {
  if (_fitting) _view->FitAll(kFitMargin, Standard_False);
}

vel::Camera ShapeView::CurrentCamera() const {
  const Handle(Graphic3d_Camera)& camera = _view->Camera();
  const auto point = [](const gp_XYZ& iPoint) {
    return std::array<double, 3>{iPoint.X(), iPoint.Y(), iPoint.Z()};
  };
  vel::Camera current;
  current.eye = point(camera->Eye().XYZ());
  current.target = point(camera->Center().XYZ());
  current.up = point(camera->Up().XYZ());
  const bool perspective = camera->ProjectionType() == Graphic3d_Camera::Projection_Perspective;
  current.projection = perspective ? vel::Projection::Perspective : vel::Projection::Orthographic;
  current.scale = perspective ? camera->FOVy() : camera->Scale();
  return current;
}

void ShapeView::ShowCamera(const vel::Camera& iCamera) {
  if (!vel::CheckCamera(iCamera)) return;
  const auto point = [](const std::array<double, 3>& iPoint) {
    return gp_Pnt(iPoint[0], iPoint[1], iPoint[2]);
  };
  const Handle(Graphic3d_Camera)& camera = _view->Camera();
  const Handle(Graphic3d_Camera) before = new Graphic3d_Camera(camera);
  const bool shown = Guarded("cannot show this camera", [&] {
    const bool perspective = iCamera.projection == vel::Projection::Perspective;
    camera->SetProjectionType(perspective ? Graphic3d_Camera::Projection_Perspective
                                          : Graphic3d_Camera::Projection_Orthographic);
    camera->SetEyeAndCenter(point(iCamera.eye), point(iCamera.target));
    camera->SetUp(gp_Dir(iCamera.up[0], iCamera.up[1], iCamera.up[2]));
    camera->OrthogonalizeUp();
    if (perspective)
      camera->SetFOVy(iCamera.scale);
    else
      camera->SetScale(iCamera.scale);
    // Whatever the model's extent, nothing that the camera looks at is cut.
    _view->AutoZFit();
  });
  // The view stays where it looked from when the camera cannot be shown.
  if (shown)
    _fitting = false;
  else
    camera->Copy(before);
  Redraw();
}

void ShapeView::Moved() {
  _fitting = false;
  Redraw();
  emit CameraMoved();
}

void ShapeView::Redraw() {
  _stale = true;
  update();
}

void ShapeView::Render() {
  if (!_stale) return;
  _stale = false;
  if (_making != Stage::Done) {
    DrawMaking();
    return;
  }
  ++_frames;
  if (Guarded("cannot be drawn", [this] { Draw(); })) return;
  // What it says instead of the model.
  _picture = QImage(Pixels(), QImage::Format_RGB888);
  _picture.fill(Qt::darkGray);
  QPainter painter(&_picture);
  painter.setPen(Qt::white);
  painter.drawText(_picture.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromStdString("The 3D view " + _failure));
  painter.end();
  _picture.setDevicePixelRatio(devicePixelRatioF());
}

void ShapeView::Draw() {
  const QSize pixels = Pixels();
  V3d_ImageDumpOptions options;
  options.Width = pixels.width();
  options.Height = pixels.height();
  options.BufferType = Graphic3d_BT_RGB;
  Image_AlienPixMap image;
  const bool drawn = _view->ToPixMap(image, options);
  const auto format = image.Format();
  if (!drawn || (format != Image_Format_RGB && format != Image_Format_BGR)) {
    _picture = QImage(pixels, QImage::Format_RGB888);
    _picture.fill(Qt::darkGray);
    return;
  }
  const QImage rows(image.Data(), static_cast<int>(image.SizeX()), static_cast<int>(image.SizeY()),
                    static_cast<qsizetype>(image.SizeRowBytes()),
                    format == Image_Format_RGB ? QImage::Format_RGB888 : QImage::Format_BGR888);
  _picture = image.IsTopDown() ? rows.copy() : rows.mirrored(false, true);
  _picture.setDevicePixelRatio(devicePixelRatioF());
}

void ShapeView::DrawMaking() {
  _picture = QImage(Pixels(), QImage::Format_RGB888);
  _picture.fill(QColor(0xdc, 0xde, 0xe2));
  QPainter painter(&_picture);
  const QRect bar(_picture.width() / 6, _picture.height() / 2 + 8, _picture.width() * 2 / 3, 8);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xb0, 0xb4, 0xbb));
  painter.drawRect(bar);
  painter.setBrush(QColor(0x25, 0x63, 0xeb));
  painter.drawRect(bar.adjusted(0, 0, static_cast<int>(-bar.width() * (1 - MadeShare())), 0));
  painter.setPen(QColor(0x33, 0x33, 0x33));
  painter.drawText(_picture.rect().adjusted(8, 8, -8, -_picture.height() / 2),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, MakingText());
  painter.end();
  _picture.setDevicePixelRatio(devicePixelRatioF());
}

QString ShapeView::MakingText() const {
  const std::size_t parts = _model->PartCount();
  const auto made = static_cast<qulonglong>(MadeShare() * static_cast<double>(parts));
  return QString("Drawing %1: %2 of %3 parts")
      .arg(QString::fromStdString(_model->DocumentName()), QLocale().toString(made),
           QLocale().toString(static_cast<qulonglong>(parts)));
}

QImage ShapeView::Picture() {
  Render();
  return _picture;
}

void ShapeView::paintEvent(QPaintEvent*) {
  Render();
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), _picture);
}

void ShapeView::resizeEvent(QResizeEvent*) {
  const QSize pixels = Pixels();
  _window->SetSize(pixels.width(), pixels.height());
  Guarded("cannot follow the window's size", [this] {
    _view->MustBeResized();
    Fit();
  });
  Redraw();
}

void ShapeView::mousePressEvent(QMouseEvent* iEvent) {
  if (!Ready()) return;
  _pressed = _last = ToPixels(iEvent->position());
  _dragged = false;
  _drag = iEvent->button() == Qt::LeftButton ? Drag::Turn : Drag::Move;
  if (_drag == Drag::Turn &&
      !Guarded("cannot be turned", [this] { _view->StartRotation(_pressed.x(), _pressed.y()); }))
    _drag = Drag::None;
}

void ShapeView::mouseMoveEvent(QMouseEvent* iEvent) {
  if (_drag == Drag::None) return;
  const QPoint at = ToPixels(iEvent->position());
  if (!_dragged && (at - _pressed).manhattanLength() <= kClickSlack) return;
  _dragged = true;
  const bool moved =
      _drag == Drag::Turn
          ? Guarded("cannot be turned", [&] { _view->Rotation(at.x(), at.y()); })
          : Guarded("cannot be moved", [&] { _view->Pan(at.x() - _last.x(), _last.y() - at.y()); });
  _last = at;
  if (moved) Moved();
}

std::optional<std::string> ShapeView::PickAt(QPointF iPosition) {
  const QPoint at = ToPixels(iPosition);
  std::string path;
  const bool picked = Guarded("cannot pick", [&] {
    _context->MoveTo(at.x(), at.y(), _view, Standard_False);
    if (_context->HasDetected())
      if (const auto found = _entityOf.find(_context->DetectedInteractive().get());
          found != _entityOf.end())
        path = _model->Entities()[found->second].path;
    // What is under the pointer is not shown as such: the selection is.
    _context->ClearDetected(Standard_False);
  });
  if (!picked) return std::nullopt;
  return path;
}

void ShapeView::mouseReleaseEvent(QMouseEvent* iEvent) {
  const Drag drag = std::exchange(_drag, Drag::None);
  if (_dragged || drag != Drag::Turn || iEvent->button() != Qt::LeftButton) return;
  if (const std::optional<std::string> path = PickAt(iEvent->position()))
    emit Picked(*path, iEvent->modifiers());
}

void ShapeView::mouseDoubleClickEvent(QMouseEvent* iEvent) {
  // The first click has picked it; the second edits it, as in the tree.
  if (!Ready() || iEvent->button() != Qt::LeftButton) return;
  if (const std::optional<std::string> path = PickAt(iEvent->position()); path && !path->empty())
    emit Activated(*path);
}

void ShapeView::FitAll() {
  if (Guarded("cannot fit the model", [this] { _view->FitAll(kFitMargin, Standard_False); }))
    Moved();
}

void ShapeView::ResetView() {
  if (Guarded("cannot look from the start again", [this] {
        _view->SetProj(V3d_XposYnegZpos);
        _view->FitAll(kFitMargin, Standard_False);
      }))
    Moved();
}

void ShapeView::wheelEvent(QWheelEvent* iEvent) {
  if (!Ready()) return;
  const double notches = iEvent->angleDelta().y() / 120.0;
  if (notches == 0) return;
  if (Guarded("cannot zoom", [&] { _view->SetZoom(std::pow(kZoomPerNotch, notches)); })) Moved();
}

}  // namespace studio
