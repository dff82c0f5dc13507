# Writes the bytes of the file IN as a script that sets self.VAR (by default
# SQRP_DEFAULT_RHYTHM_TABLE) to a Uint8Array of them, under the comment NOTE
# (cmake -P).
if(NOT DEFINED VAR)
  set(VAR SQRP_DEFAULT_RHYTHM_TABLE)
endif()
if(NOT DEFINED NOTE)
  set(NOTE "data/rhythm.tbl of the sources, byte for byte: the table used when none is given.")
endif()
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE ",$" "" bytes "${bytes}")
file(WRITE ${OUT} "// ${NOTE}\n"
                  "self.${VAR} = new Uint8Array([${bytes}]);\n")
