# Packs the usage text at build time; the packed bytes become vark_help_text.
add_library(vark_help_text INTERFACE)
