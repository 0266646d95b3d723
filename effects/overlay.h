// Full-viewport overlays; each restores every GL state it changes.
#pragma once

void overlay_image(int texture);
void overlay_flash(float alpha);
void overlay_fade(float alpha);
void overlay_mip_level(int texture, int level);
void overlay_image_subtract(int texture, float alpha);
void overlay_bars(int count, float time, float x_scale, float y_scale, float alpha);
