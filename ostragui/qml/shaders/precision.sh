// Precision qualifiers for GL ES and desktop GL alike.
#ifdef GL_ES
#ifndef GL_FRAGMENT_PRECISION_HIGH
#define highp mediump
#endif
precision mediump float;
#else
#define lowp
#define mediump
#define highp
#endif
