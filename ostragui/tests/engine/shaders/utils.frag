vec4 premultiply(vec4 c) {
    return vec4(c.rgb * c.a, c.a);
}
