# The translator's library (decoding, discovery, emission, the programs' entry).
target_link_libraries(test_${label} PRIVATE corvane_recomp)
