// Colours here are premultiplied by alpha.
vec4 blend(vec4 background, vec4 foreground, float alpha) {
    return foreground + background * (1.0 - alpha);
}

vec4 premultiply(vec4 color) {
    return vec4(color.rgb * color.a, color.a);
}
