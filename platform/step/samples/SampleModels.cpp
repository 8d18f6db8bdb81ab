// Writes the sample STEP assemblies that the tests, the benchmarks and the
// examples read, into FOLDER:
//   bolted-plate.step    one plate and the repeated instances of a bolt and a
//                        washer: names taken twice, unnamed instances, names
//                        with blanks and '/', colours of parts and of one
//                        instance; also as -ap203.step and -ap242.step
//   gearbox.step         three levels of assemblies, one of them used twice
//   rack.step            100 trays of 100 cells, each tray with a cell part of
//                        its own: 10,000 part instances
//   clamp/clamp.step     parts in files of their own beside it: clamp/Pin.stp,
//                        clamp/Jaw.stp
// (co-review.review, a co-review over them, is copied beside them by the build.)
//   vel_step_samples FOLDER
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPConstruct_ContextTool.hxx>
#include <STEPControl_ActorWrite.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_Organization.hxx>
#include <StepBasic_Person.hxx>
#include <StepBasic_PersonAndOrganization.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_Controller.hxx>
#include <XSControl_WorkSession.hxx>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

const Quantity_Color kSteel(0.62, 0.64, 0.68, Quantity_TOC_RGB);
const Quantity_Color kRed(0.80, 0.10, 0.10, Quantity_TOC_RGB);
const Quantity_Color kBrass(0.78, 0.57, 0.11, Quantity_TOC_RGB);
const Quantity_Color kBlue(0.15, 0.35, 0.75, Quantity_TOC_RGB);

// An AP203 file names the person and organisation that made it. Left to
// itself, OpenCASCADE makes them up from the host's internet address, which it
// reads through a null pointer where the host name does not resolve (as in
// many containers): the samples name their own, the same on every machine.
// The writer's context has no accessor; an explicit instantiation may name a
// private member.
STEPConstruct_ContextTool& ContextOf(STEPControl_ActorWrite& ioActor);

template <STEPConstruct_ContextTool STEPControl_ActorWrite::*kContext>
struct ContextAccess {
  friend STEPConstruct_ContextTool& ContextOf(STEPControl_ActorWrite& ioActor) {
    return ioActor.*kContext;
  }
};
template struct ContextAccess<&STEPControl_ActorWrite::myContext>;

opencascade::handle<StepBasic_PersonAndOrganization> SamplesAuthor() {
  const Handle(TCollection_HAsciiString) none = new TCollection_HAsciiString("");
  Handle(StepBasic_Person) person = new StepBasic_Person();
  person->Init(new TCollection_HAsciiString("vel_step_samples"), true,
               new TCollection_HAsciiString("vel_step_samples"), false, none, false, nullptr, false,
               nullptr, false, nullptr);
  Handle(StepBasic_Organization) organisation = new StepBasic_Organization();
  organisation->Init(true, new TCollection_HAsciiString("coreview"),
                     new TCollection_HAsciiString("coreview sample models"), none);
  Handle(StepBasic_PersonAndOrganization) author = new StepBasic_PersonAndOrganization();
  author->Init(person, organisation);
  return author;
}

void NameTheAuthor(STEPCAFControl_Writer& ioWriter) {
  const Handle(STEPControl_ActorWrite) actor = Handle(STEPControl_ActorWrite)::DownCast(
      ioWriter.ChangeWriter().WS()->NormAdaptor()->ActorWrite());
  if (actor.IsNull()) throw std::runtime_error("the STEP writer has no actor to name the author");
  ContextOf(*actor).AP203Context().SetDefaultPersonAndOrganization(SamplesAuthor());
}

// One XCAF document being filled with parts and assemblies.
class Samples {
 public:
  Samples() {
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", _document);
    _shapes = XCAFDoc_DocumentTool::ShapeTool(_document->Main());
    _colours = XCAFDoc_DocumentTool::ColorTool(_document->Main());
  }
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;
  ~Samples() { XCAFApp_Application::GetApplication()->Close(_document); }

  TDF_Label Part(const char* iName, const TopoDS_Shape& iShape, const Quantity_Color& iColour) {
    const TDF_Label part = _shapes->AddShape(iShape, false);
    TDataStd_Name::Set(part, iName);
    _colours->SetColor(part, iColour, XCAFDoc_ColorSurf);
    return part;
  }

  TDF_Label Assembly(const char* iName) {
    const TDF_Label assembly = _shapes->NewShape();
    TDataStd_Name::Set(assembly, iName);
    return assembly;
  }

  // An instance of iProduct in iAssembly, moved by (iX, iY, iZ). Without a
  // name the instance is written with the one the document makes up.
  TDF_Label Place(const TDF_Label& iAssembly, const TDF_Label& iProduct,
                  const std::optional<std::string>& iName, double iX, double iY, double iZ) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(iX, iY, iZ));
    const TDF_Label instance = _shapes->AddComponent(iAssembly, iProduct, TopLoc_Location(move));
    if (iName) TDataStd_Name::Set(instance, TCollection_ExtendedString(iName->c_str(), true));
    return instance;
  }

  void Colour(const TDF_Label& iInstance, const Quantity_Color& iColour) {
    _colours->SetColor(iInstance, iColour, XCAFDoc_ColorSurf);
  }

  // Writes the document; with iExternal, every part goes to a file of its own
  // beside iFile, named after the part.
  void Write(const std::filesystem::path& iFile, const char* iSchema, bool iExternal = false) {
    _shapes->UpdateAssemblies();
    Interface_Static::SetCVal("write.step.schema", iSchema);
    STEPCAFControl_Writer writer;
    writer.SetNameMode(true);
    writer.SetColorMode(true);
    NameTheAuthor(writer);
    // External files are written where the process is, with the names the main file gives them.
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(iFile.parent_path());
    const bool transferred = writer.Transfer(_document, STEPControl_AsIs, iExternal ? "" : nullptr);
    const IFSelect_ReturnStatus written =
        transferred ? writer.Write(iFile.filename().c_str()) : IFSelect_RetFail;
    std::filesystem::current_path(back);
    if (written != IFSelect_RetDone) throw std::runtime_error("cannot write " + iFile.string());
  }

 private:
  Handle(TDocStd_Document) _document;
  Handle(XCAFDoc_ShapeTool) _shapes;
  Handle(XCAFDoc_ColorTool) _colours;
};

TopoDS_Shape Box(double iX, double iY, double iZ) {
  return BRepPrimAPI_MakeBox(iX, iY, iZ).Shape();
}

TopoDS_Shape Cylinder(double iRadius, double iHeight) {
  return BRepPrimAPI_MakeCylinder(iRadius, iHeight).Shape();
}

void BoltedPlate(const std::filesystem::path& iFolder) {
  Samples samples;
  const TDF_Label base = samples.Part("Base plate", Box(120, 60, 8), kSteel);
  const TDF_Label bolt = samples.Part("Bolt", Cylinder(3, 20), kRed);
  const TDF_Label washer = samples.Part("Washer", Cylinder(5, 1), kBrass);
  const TDF_Label plate = samples.Assembly("Bolted plate");
  samples.Place(plate, base, "Base", 0, 0, 0);
  // Three named "Bolt", one unnamed, one whose name needs mending.
  for (int i = 0; i < 3; ++i) samples.Place(plate, bolt, "Bolt", 15 + 30 * i, 15, 8);
  samples.Place(plate, bolt, std::nullopt, 105, 15, 8);
  const TDF_Label odd = samples.Place(plate, bolt, "  Bolt M6 / long\t", 60, 45, 8);
  samples.Colour(odd, kBlue);
  samples.Place(plate, washer, std::nullopt, 15, 45, 8);
  samples.Place(plate, washer, std::nullopt, 105, 45, 8);
  samples.Write(iFolder / "bolted-plate.step", "AP214IS");
  samples.Write(iFolder / "bolted-plate-ap203.step", "AP203");
  samples.Write(iFolder / "bolted-plate-ap242.step", "AP242DIS");
}

void Gearbox(const std::filesystem::path& iFolder) {
  Samples samples;
  const TDF_Label shaft = samples.Part("Shaft", Cylinder(4, 80), kSteel);
  const TDF_Label gear = samples.Part("Gear", Cylinder(20, 10), kBrass);
  const TDF_Label bearing = samples.Part("Bearing", Cylinder(8, 6), kBlue);
  // The casing is its floor, so that what it holds shows in 3D.
  const TDF_Label casing = samples.Part("Casing", Box(60, 60, 4), kSteel);
  const TDF_Label line = samples.Assembly("Shaft line");
  samples.Place(line, shaft, "Shaft", 0, 0, 0);
  samples.Place(line, gear, "Gear", 0, 0, 35);
  samples.Place(line, bearing, "Bearing.1", 0, 0, 5);
  samples.Place(line, bearing, "Bearing.2", 0, 0, 69);
  const TDF_Label stage = samples.Assembly("Stage");
  samples.Place(stage, casing,
                "Carter \xC3\xB8"
                "60",
                -30, -30, -5);
  samples.Place(stage, line, "Shaft line", 0, 0, 0);
  const TDF_Label gearbox = samples.Assembly("Gearbox");
  samples.Place(gearbox, stage, "Input stage", 0, 0, 0);
  samples.Place(gearbox, stage, "Output stage", 70, 0, 0);
  samples.Write(iFolder / "gearbox.step", "AP214IS");
}

void Rack(const std::filesystem::path& iFolder) {
  constexpr int kTrays = 100;
  constexpr int kCells = 100;
  Samples samples;
  const TDF_Label rack = samples.Assembly("Rack");
  // Trays of their own, so that the file holds every instance: 10,100 of
  // them. Each tray has a cell part of its own: OpenCASCADE's transfer costs
  // the square of the instances of one part (17 s for 10,000 of one here).
  for (int t = 1; t <= kTrays; ++t) {
    const std::string name = "Tray." + std::to_string(t);
    const TDF_Label cell = samples.Part("Cell", Box(8, 8, 4), kBlue);
    const TDF_Label tray = samples.Assembly(name.c_str());
    for (int i = 0; i < kCells; ++i) {
      const int row = i / 10;
      const int column = i % 10;
      samples.Place(tray, cell, "Cell." + std::to_string(i + 1), 10.0 * column, 10.0 * row, 0);
    }
    samples.Place(rack, tray, name, 0, 0, 6 * t);
  }
  samples.Write(iFolder / "rack.step", "AP214IS");
}

void Clamp(const std::filesystem::path& iFolder) {
  Samples samples;
  const TDF_Label pin = samples.Part("Pin", Cylinder(2, 30), kSteel);
  const TDF_Label jaw = samples.Part("Jaw", Box(40, 10, 20), kRed);
  const TDF_Label clamp = samples.Assembly("Clamp");
  samples.Place(clamp, jaw, "Fixed jaw", 0, 0, 0);
  samples.Place(clamp, jaw, "Moving jaw", 0, 25, 0);
  for (int i = 0; i < 2; ++i) samples.Place(clamp, pin, "Pin", 10 + 20 * i, 0, 10);
  std::filesystem::create_directories(iFolder / "clamp");
  samples.Write(iFolder / "clamp" / "clamp.step", "AP214IS", true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vel_step_samples FOLDER\n", stderr);
    return 2;
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  try {
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(folder);
    BoltedPlate(folder);
    Gearbox(folder);
    Rack(folder);
    Clamp(folder);
  } catch (const Standard_Failure& failure) {
    std::fprintf(stderr, "vel_step_samples: %s\n", failure.GetMessageString());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vel_step_samples: %s\n", error.what());
    return 1;
  }
  return 0;
}
