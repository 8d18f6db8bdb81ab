# The path lists of the wire benchmark for Cap'n Proto: one text per path,
# the identifier of the entity it addresses ("Doc/Body/Pad").
@0xc4d1e2a9b7f30615;

$import "/capnp/c++.capnp".namespace("velbench::cp");

struct PathList {
  paths @0 :List(Text);
}
