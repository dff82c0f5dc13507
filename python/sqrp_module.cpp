// The Python module: sqrp.convert, sqrp.rcp_to_midi and sqrp.DiskImage over
// the C++ interface. A song that does not convert is a result of status 1 with its
// messages, as the command line reports it; a wrong argument raises
// TypeError or ValueError, and bytes that are no disk image sqrp.ImageError
// (a ValueError) with the program's message in both languages.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqrp/sqrp.h"

namespace py = pybind11;

namespace {

// The view points into the Python object's own buffer and copies nothing, so it is good only while
// something holds a reference to that object. The length comes from Python, so zero bytes inside
// the data are kept.
std::string_view view_of(const py::bytes& b) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // A nonzero return means Python has already set an exception; error_already_set picks up that
  // pending one, so nothing may clear it in between.
  if (PyBytes_AsStringAndSize(b.ptr(), &data, &size) != 0) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

// Copies the vector into a new Python object, so the vector may go afterwards. It allocates
// through Python and therefore needs the interpreter lock. An empty vector gives b"", not None.
py::bytes bytes_of(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The words are what Python code compares `Message.kind` with. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a new kind; a value outside the
// enumeration falls through to "error".
const char* kind_name(sqrp::api::Kind k) {
  switch (k) {
    case sqrp::api::Kind::progress: return "progress";
    case sqrp::api::Kind::notice: return "notice";
    case sqrp::api::Kind::warning: return "warning";
    case sqrp::api::Kind::error: return "error";
    case sqrp::api::Kind::key_wait: return "key_wait";
  }
  return "error";
}

// One shape for two sources: messages of a conversion and reasons of a disk image, each through
// its own message_of. It owns its strings, so it outlives the library result it was made from.
struct Message {
  std::string kind, id, text_ja, text_en;
  int track = 0, measure = 0;
};

// What Python gets from convert(): copies that no longer depend on the library's result. It starts
// as a failure (status 1). The py::bytes fields are Python references, so a Result must be made
// and destroyed with the interpreter lock held.
struct Result {
  int status = 1;
  py::bytes rcp, midi;
  std::vector<Message> messages;
  int warnings = 0;
  bool song_known = false;
  std::string title;
  py::bytes title_bytes;
  std::vector<std::string> comment_lines;
  std::vector<py::bytes> comment_line_bytes;
  int timebase = 0, tempo = 0, beat_numerator = 0, beat_denominator = 0, key = 0;
  std::vector<sqrp::api::TrackSummary> tracks;
};

Message message_of(const sqrp::api::Message& m) {
  return {kind_name(m.kind), std::string(m.id), m.text_ja, m.text_en, m.track, m.measure};
}

// Works in three steps: fill a request with views of the Python arguments, convert without the
// interpreter lock, then copy the outcome into Python-owned fields. The argument references held
// by the caller keep `song` and `rhythm_table` alive throughout.
Result convert(const py::bytes& song, const std::optional<py::bytes>& rhythm_table,
               const std::optional<py::dict>& program_tables, bool smf, const std::string& name, bool skip_fb01,
               bool skip_mt32, bool skip_tx, bool midifile_tempo, bool no_user_exclusive, bool quiet) {
  sqrp::api::Request q;
  const std::string_view song_bytes = view_of(song);
  q.song = {reinterpret_cast<const std::uint8_t*>(song_bytes.data()), song_bytes.size()};
  q.song_name = name;
  // Left unset when Python passes None, which is how the library learns that it has to use its
  // default table. Empty bytes are a table that was given, not None.
  if (rhythm_table) q.rhythm_table = view_of(*rhythm_table);
  std::vector<py::bytes> held;  // the program tables' bytes, alive until the end
  if (program_tables) {
    for (const auto& [key, value] : *program_tables) {
      const int track = key.cast<int>();
      // The check must come before the subtraction below: track 8 becomes index 7, the last one,
      // while track 0 would wrap round to a huge index.
      if (track < 1 || track > 8) throw py::value_error("program_tables: a track is 1 to 8, not " + std::to_string(track));
      // The extra reference matters because other Python threads can run, and change the
      // dictionary, while the lock is released. When `held` grows it moves only the handles; the
      // bytes objects stay where they are, so views taken earlier remain good.
      held.push_back(value.cast<py::bytes>());
      q.program_tables[static_cast<std::size_t>(track - 1)] = view_of(held.back());
    }
  }
  q.options.smf = smf;
  q.options.skip_fb01 = skip_fb01;
  q.options.skip_mt32 = skip_mt32;
  q.options.skip_tx = skip_tx;
  q.options.timebase_for_midifile = midifile_tempo;
  q.options.no_user_exclusive = no_user_exclusive;
  // The one flag that is turned round: Python asks for quiet, the library asks whether messages
  // are on.
  q.options.messages_on = !quiet;

  // Declared outside the inner block so that it is still there once the lock has been taken back.
  // It is a plain C++ value, so it can be filled without the lock.
  sqrp::api::Result r;
  {
    // The inputs are immutable bytes held by this call.
    py::gil_scoped_release unlocked;
    // No Python object may be touched here. If the call throws, the destructor of `unlocked` takes
    // the lock back before the exception reaches pybind11.
    r = sqrp::api::convert(q);
  }
  // Made only now, with the lock held again, because its bytes fields are Python objects from the
  // start.
  Result out;
  out.status = r.status;
  out.rcp = bytes_of(r.rcp);
  out.midi = bytes_of(r.midi);
  out.warnings = r.warnings;
  for (const sqrp::api::Message& m : r.messages) out.messages.push_back(message_of(m));
  // The song fields are copied without testing `known`; `song_known` goes along so that the Python
  // side can test it.
  const sqrp::api::SongInfo& s = r.song;
  out.song_known = s.known;
  out.title = s.title;
  out.title_bytes = bytes_of(s.title_bytes);
  out.comment_lines = s.comment_lines;
  for (const auto& line : s.comment_line_bytes) out.comment_line_bytes.push_back(bytes_of(line));
  out.timebase = s.timebase;
  out.tempo = s.tempo;
  out.beat_numerator = s.beat_numerator;
  out.beat_denominator = s.beat_denominator;
  out.key = s.key;
  out.tracks = s.tracks;
  return out;
}

// Serves both the `kind` of FamilyInfo and that of RcpResult, so the two can be compared as
// strings. The words are also listed in the help text of rcp_family_kind and have to change
// together with it.
const char* family_kind_name(sqrp::api::RcpFamilyKind k) {
  switch (k) {
    case sqrp::api::RcpFamilyKind::unknown: return "unknown";
    case sqrp::api::RcpFamilyKind::rcp: return "rcp";
    case sqrp::api::RcpFamilyKind::r36: return "r36";
    case sqrp::api::RcpFamilyKind::g36: return "g36";
    case sqrp::api::RcpFamilyKind::cm6_control_file: return "cm6_control_file";
    case sqrp::api::RcpFamilyKind::gsd_control_file: return "gsd_control_file";
  }
  return "unknown";
}

// The words of the control-file slots, in slot order.
constexpr std::array<const char*, 3> kSlotNames = {"cm6", "gsd", "gsd_port_b"};

// `slot` is one of the kSlotNames words, so it can be used unchanged as a key of the control_files
// dictionary that rcp_to_midi takes.
struct ControlFile {
  std::string slot;
  py::bytes name;    // as the song holds it (Shift-JIS)
  std::string utf8;  // decoded
};

// `is_song` is the library's own answer and is not worked out from `kind`, so code that needs a
// song should test it and not the word.
struct FamilyInfo {
  std::string kind;
  bool is_song = false;
  std::vector<ControlFile> control_files;
};

// The same memory seen as unsigned bytes. Nothing is copied, so the lifetime rule of view_of holds
// for the span as well.
std::span<const std::uint8_t> span_of(std::string_view v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
}

// Runs with the interpreter lock held from start to end, unlike the conversions, so the view of
// `bytes` is used up before any other Python code can run.
FamilyInfo family_info(const py::bytes& bytes) {
  const sqrp::api::RcpFamilyInfo info = sqrp::api::rcp_family_info(span_of(view_of(bytes)));
  FamilyInfo out;
  out.kind = family_kind_name(info.kind);
  out.is_song = info.is_song;
  // The slot's number is the index into kSlotNames, so that array has to keep the order of the
  // library's enumeration and grow with it.
  for (const sqrp::api::ControlFileName& c : info.control_files)
    out.control_files.push_back({kSlotNames[static_cast<std::size_t>(c.slot)], py::bytes(c.name), c.utf8});
  return out;
}

// The counterpart of Result for songs that are already in the RCP family: it carries the detected
// kind and the MIDI bytes but no song details. It too starts as a failure and holds a Python
// reference.
struct RcpResult {
  int status = 1;
  std::string kind;
  py::bytes midi;
  std::vector<Message> messages;
  int warnings = 0;
};

// Goes the same way as convert(): views into a request, the library call without the lock, then
// copies. The dictionary becomes a list of slot and bytes pairs, in the dictionary's own order.
RcpResult rcp_to_midi(const py::bytes& song, const std::optional<py::dict>& control_files, bool control_files_on,
                      const std::string& name) {
  sqrp::api::RcpRequest q;
  q.song = span_of(view_of(song));
  q.song_name = name;
  // Two different things with similar names: this is the on/off switch, while the files themselves
  // go into `control_file_bytes` below. The files are handed over even when the switch is off.
  q.control_files = control_files_on;
  std::vector<py::bytes> held;  // the control files' bytes, alive until the end
  if (control_files) {
    // Room for each dictionary entry at once. The spans point into the bytes objects and not into
    // this vector, so they would hold even if it grew.
    held.reserve(control_files->size());
    for (const auto& [key, value] : *control_files) {
      const std::string slot = key.cast<std::string>();
      // Linear search that leaves the slot number in `k`: "gsd" stops at 1, "gsd_port_b" at 2, and
      // "GSD" runs on to 3, the array's size, which is the sign for an unknown word. Case counts.
      std::size_t k = 0;
      while (k < kSlotNames.size() && slot != kSlotNames[k]) ++k;
      if (k == kSlotNames.size())
        throw py::value_error("control_files: a slot is 'cm6', 'gsd' or 'gsd_port_b', not '" + slot + "'");
      held.push_back(value.cast<py::bytes>());
      // `k` is turned back into the enumeration, the reverse of the lookup in family_info. The
      // span is taken from the reference in `held`, not from the dictionary's value.
      q.control_file_bytes.push_back({static_cast<sqrp::api::ControlFileSlot>(k), span_of(view_of(held.back()))});
    }
  }
  sqrp::api::RcpResult r;
  {
    // The spans stay valid without the lock because `song` belongs to the running call and `held`
    // owns a reference to each control file.
    py::gil_scoped_release unlocked;
    r = sqrp::api::rcp_to_midi(q);
  }
  RcpResult out;
  out.status = r.status;
  // Set whatever the status is, so a song that failed still tells what it was taken for.
  out.kind = family_kind_name(r.kind);
  out.midi = bytes_of(r.midi);
  out.warnings = r.warnings;
  for (const sqrp::api::Message& m : r.messages) out.messages.push_back(message_of(m));
  return out;
}

// A disk image over bytes it keeps alive; its entries share it.
struct Image {
  // Declared before `disk` so that it is destroyed after it: members go in reverse order, and the
  // disk was opened over these bytes. Dropping the reference needs the interpreter lock.
  py::bytes bytes;
  std::unique_ptr<sqrp::api::DiskImage> disk;
};

// An image reason has no place in a song, so track and measure are 0, and its kind is fixed as
// "error".
Message message_of(const sqrp::api::ImageReason& r) { return {"error", std::string(r.id), r.text_ja, r.text_en, 0, 0}; }

// Raises sqrp.ImageError: `what` as its text, the message as its `message`.
[[noreturn]] void raise_image_error(const std::string& what, const sqrp::api::ImageReason& reason) {
  // Looked up in the module at each raise, so no C++ global holds a Python reference. It depends
  // on the module attribute that PYBIND11_MODULE sets.
  const py::object type = py::module_::import("sqrp").attr("ImageError");
  // An instance is built first, instead of raising the type with a text, so that `message` can be
  // attached before anyone catches it.
  const py::object error = type(what);
  error.attr("message") = py::cast(message_of(reason));
  // PyErr_SetObject takes references of its own, so the two local objects may go. It has to come
  // before the throw, since error_already_set reads the pending Python error.
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A position in the image's entry list plus a share of the image. The share keeps the disk and its
// bytes alive after Python has dropped the DiskImage, so an entry can still be read then.
struct Entry {
  std::shared_ptr<const Image> image;
  std::size_t index = 0;
  const sqrp::api::DiskEntry& entry() const { return image->disk->entries()[index]; }
  // Reads without the interpreter lock into plain C++ values, then turns them into bytes or an
  // exception once the lock is back. Nothing is kept, so each call reads the file again.
  py::bytes read() const {
    std::string why;
    sqrp::api::ImageReason reason;
    std::optional<std::vector<std::uint8_t>> b;
    {
      // The inner block has to end before the lines below it, because both raise_image_error and
      // bytes_of call into Python.
      py::gil_scoped_release unlocked;
      b = image->disk->read(index, &why, &reason);
    }
    // Tests whether there is a result, not whether it has any bytes: an empty vector counts as
    // success and becomes b"". The exception's text is the entry's path, a colon and the reason.
    if (!b) raise_image_error(entry().path + ": " + why, reason);
    return bytes_of(*b);
  }
};

// Either returns an image whose `disk` is set or raises, so the other functions here use `disk`
// without testing it.
std::shared_ptr<const Image> open_image(const py::bytes& bytes, const std::string& name) {
  auto img = std::make_shared<Image>();
  img->bytes = bytes;
  std::string why;
  sqrp::api::ImageReason reason;
  // The bytes are stored in the image before the span is taken, so the span refers to memory that
  // lives as long as the image does.
  img->disk = sqrp::api::DiskImage::open(span_of(view_of(img->bytes)), name, &why, &reason);
  if (!img->disk) raise_image_error(why.empty() ? std::string("not a disk image") : why, reason);
  return img;
}

// Backs both entries() and songs(). Each Entry shares ownership of the image, so the list may
// outlive the DiskImage it came from.
std::vector<Entry> entries_of(const std::shared_ptr<const Image>& img, bool songs_only) {
  std::vector<Entry> out;
  const std::vector<sqrp::api::DiskEntry>& all = img->disk->entries();
  // `i` counts through the full list even when it is filtered, because Entry looks itself up
  // there. If only the entry at position 3 is a song, songs() gives one Entry with index 3, not 0.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!songs_only || all[i].song) out.push_back({img, i});
  return out;
}

}  // namespace

// Each class is registered before the functions and properties that return it, because pybind11
// writes a signature's text at the moment it is defined; an unregistered type would show there
// under its C++ name.
PYBIND11_MODULE(sqrp, m) {
  m.doc() = "Gei-Tassha (.SEQ) songs converted to RCM 2.x songs (.RCP) and Standard MIDI Files";
  m.attr("__version__") = std::string(sqrp::api::version());
  // Given as bytes, the type that convert() accepts for rhythm_table, so a caller can change a
  // copy and pass it back.
  m.def("default_rhythm_table", [] { return py::bytes(std::string(sqrp::api::default_rhythm_table())); },
        "The rhythm table used when convert() is given none.");

  // Made with ValueError as its base, so `except ValueError` catches it too. The name needs its
  // module part, which Python requires for exceptions made this way.
  PyObject* image_error = PyErr_NewExceptionWithDoc(
      "sqrp.ImageError",
      "A disk image, or a file in it, that cannot be read: a ValueError whose text is the reason in English\n"
      "and whose message (a sqrp.Message) is the program's message in Japanese and English.",
      PyExc_ValueError, nullptr);
  if (!image_error) throw py::error_already_set();
  // The call above returned a new reference; reinterpret_steal takes it over without adding
  // another, and the module attribute then keeps the type alive for raise_image_error.
  m.attr("ImageError") = py::reinterpret_steal<py::object>(image_error);

  // No constructor is bound here, so Python code can receive messages but not make them. The
  // fields are read-only.
  py::class_<Message>(m, "Message")
      .def_readonly("kind", &Message::kind)
      .def_readonly("id", &Message::id)
      .def_readonly("text_ja", &Message::text_ja)
      .def_readonly("text_en", &Message::text_en)
      .def_readonly("track", &Message::track)
      .def_readonly("measure", &Message::measure)
      .def("__repr__", [](const Message& x) { return "<sqrp.Message " + x.kind + " " + x.id + ">"; });

  // Bound straight to the library's own struct, with no copy type between, so renaming a field
  // there has to be followed here.
  py::class_<sqrp::api::TrackSummary>(m, "Track")
      .def_readonly("number", &sqrp::api::TrackSummary::number)
      .def_readonly("channel", &sqrp::api::TrackSummary::channel)
      .def_readonly("events", &sqrp::api::TrackSummary::events)
      .def_readonly("warnings", &sqrp::api::TrackSummary::warnings);

  // The list fields are turned into a new Python list at each access, so changing such a list
  // leaves the Result as it was. `ok` and `beat` are worked out on access; a numerator of 3 and a
  // denominator of 4 give (3, 4).
  py::class_<Result>(m, "Result")
      .def_readonly("status", &Result::status)
      .def_property_readonly("ok", [](const Result& r) { return r.status == 0; })
      .def_readonly("rcp", &Result::rcp)
      .def_readonly("midi", &Result::midi)
      .def_readonly("messages", &Result::messages)
      .def_readonly("warnings", &Result::warnings)
      .def_readonly("song_known", &Result::song_known)
      .def_readonly("title", &Result::title)
      .def_readonly("title_bytes", &Result::title_bytes)
      .def_readonly("comment_lines", &Result::comment_lines)
      .def_readonly("comment_line_bytes", &Result::comment_line_bytes)
      .def_readonly("timebase", &Result::timebase)
      .def_readonly("tempo", &Result::tempo)
      .def_property_readonly("beat", [](const Result& r) { return py::make_tuple(r.beat_numerator, r.beat_denominator); })
      .def_readonly("key", &Result::key)
      .def_readonly("tracks", &Result::tracks);

  // The names are matched to convert()'s parameters by position alone. Most of these are bools, so
  // swapping two would still compile and quietly set the wrong option. What follows kw_only can be
  // passed by name only.
  m.def("convert", &convert, py::arg("song"), py::arg("rhythm_table") = py::none(),
        py::arg("program_tables") = py::none(), py::kw_only(), py::arg("smf") = false, py::arg("name") = "SONG.SEQ",
        py::arg("skip_fb01") = false, py::arg("skip_mt32") = false, py::arg("skip_tx") = false,
        py::arg("midifile_tempo") = false, py::arg("no_user_exclusive") = false, py::arg("quiet") = false,
        "Converts one .SEQ song (bytes). Without rhythm_table the default table is used (a notice says so);\n"
        "program_tables maps a melody track 1-8 to its table's bytes. Returns a Result: status 0 when the\n"
        "song converted, 1 when it did not (messages say why).");

  py::class_<ControlFile>(m, "ControlFile")
      .def_readonly("slot", &ControlFile::slot)
      .def_readonly("name", &ControlFile::name)
      .def_readonly("utf8", &ControlFile::utf8)
      .def("__repr__", [](const ControlFile& c) { return "<sqrp.ControlFile " + c.slot + " " + c.utf8 + ">"; });

  py::class_<FamilyInfo>(m, "FamilyInfo")
      .def_readonly("kind", &FamilyInfo::kind)
      .def_readonly("is_song", &FamilyInfo::is_song)
      .def_readonly("control_files", &FamilyInfo::control_files);

  py::class_<RcpResult>(m, "RcpResult")
      .def_readonly("status", &RcpResult::status)
      .def_property_readonly("ok", [](const RcpResult& r) { return r.status == 0; })
      .def_readonly("kind", &RcpResult::kind)
      .def_readonly("midi", &RcpResult::midi)
      .def_readonly("messages", &RcpResult::messages)
      .def_readonly("warnings", &RcpResult::warnings);

  // Does the full work of family_info and keeps only the word.
  m.def("rcp_family_kind", [](const py::bytes& b) { return family_info(b).kind; }, py::arg("data"),
        "What bytes are: 'rcp' (RCM 2.x, 18 tracks), 'r36', 'g36' (RCM 3.x), 'cm6_control_file',\n"
        "'gsd_control_file', or 'unknown'. The first 64 bytes of a file are enough.");
  m.def("rcp_family_info", &family_info, py::arg("data"),
        "The kind of bytes, whether they are a whole song header, and the control files the song names\n"
        "(slot 'cm6', 'gsd' or 'gsd_port_b'; the name as bytes and in UTF-8): look for the name in the\n"
        "song's own folder, exactly, then in another ASCII case.");
  // None and an empty dictionary come to the same thing: no control file is given. As with
  // convert(), the order of the names has to follow the C++ parameters.
  m.def("rcp_to_midi", &rcp_to_midi, py::arg("song"), py::arg("control_files") = py::none(), py::kw_only(),
        py::arg("control_files_on") = true, py::arg("name") = "SONG.RCP",
        "Plays one RCP-family song (.RCP, .R36, .G36; bytes) into a MIDI file. control_files maps a slot\n"
        "('cm6', 'gsd', 'gsd_port_b') to the bytes of the control file the song names; one named but not\n"
        "given is a warning. control_files_on=False sends none (--no-control-files). Returns an RcpResult:\n"
        "status 0 with the MIDI bytes, or 1 without them (messages say why).");

  // The properties are looked up in the image's entry list at each access; a DiskEntry itself
  // stores only the image and a position.
  py::class_<Entry>(m, "DiskEntry")
      .def_property_readonly("path", [](const Entry& e) { return e.entry().path; })
      .def_property_readonly("path_bytes", [](const Entry& e) { return py::bytes(e.entry().path_bytes); })
      .def_property_readonly("size", [](const Entry& e) { return e.entry().size; })
      .def_property_readonly("folder", [](const Entry& e) { return e.entry().directory; })
      .def_property_readonly("song", [](const Entry& e) { return e.entry().song; })
      .def_property_readonly("rcp_family", [](const Entry& e) { return e.entry().rcp_family; })
      .def_property_readonly("damage", [](const Entry& e) { return e.entry().damage; })
      .def_property_readonly(
          "damage_message",
          [](const Entry& e) -> std::optional<Message> {
            // An empty damage text is the sign of an entry without damage, and Python sees None
            // for it.
            if (e.entry().damage.empty()) return std::nullopt;
            return message_of(e.entry().damage_reason);
          },
          "The damage as the program's message (text_ja, text_en), or None when the file can be read.")
      .def("read", &Entry::read,
           "The file's bytes; ImageError (a ValueError) with the reason for a folder or a damaged file (see\n"
           "damage): its message gives the reason in Japanese and English.")
      .def("__repr__", [](const Entry& e) { return "<sqrp.DiskEntry " + e.entry().path + ">"; });

  py::class_<Image, std::shared_ptr<Image>>(m, "DiskImage")
      .def(py::init([](const py::bytes& bytes, const std::string& name) {
             // The class is held by shared_ptr<Image>, so that entries() and songs() can receive
             // the shared pointer they pass on to each Entry. The cast only drops the const that
             // open_image added; the object itself was made non-const.
             return std::const_pointer_cast<Image>(open_image(bytes, name));
           }),
           py::arg("data"), py::arg("name") = "",
           "The files of a PC-98 disk image (raw floppies, D88, FDI, NFD, DIM, HDI, NHD), its kind told by its\n"
           "content, else by the extension of name, which messages name it by. ImageError (a ValueError) with\n"
           "the reason when it cannot be read.")
      .def("entries", [](const std::shared_ptr<Image>& img) { return entries_of(img, false); },
           "Every folder and file (DiskEntry), each folder before what it holds.")
      .def("songs", [](const std::shared_ptr<Image>& img) { return entries_of(img, true); },
           "The entries whose names end in .SEQ (any case), in the same order.")
      .def_property_readonly("problems", [](const Image& img) { return img.disk->problems(); },
                             "What is damaged (a folder whose chain loops, a name refused), as texts.")
      .def_property_readonly(
          "problem_messages",
          [](const Image& img) {
            // Built anew at each access, in the library's order, through the ImageReason form of
            // message_of.
            std::vector<Message> out;
            for (const sqrp::api::ImageReason& r : img.disk->problem_reasons()) out.push_back(message_of(r));
            return out;
          },
          "The same as the program's messages (text_ja, text_en), one for each.");
}
