/* The game's identity at the start of its image. */
__attribute__((section(".lead"), used)) static const char k_identity[] = "CORVANE DEMO CRVN-00001";
