#ifdef GL_ES
precision mediump float;
#endif
