# Writes the bytes of the file IN as a script that sets
# self.SQRP_DEFAULT_RHYTHM_TABLE to a Uint8Array of them (cmake -P).
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE ",$" "" bytes "${bytes}")
file(WRITE ${OUT} "// data/rhythm.tbl of the sources, byte for byte: the table used when none is given.\n"
                  "self.SQRP_DEFAULT_RHYTHM_TABLE = new Uint8Array([${bytes}]);\n")
