/* The floor of a windowed start on this machine: a bare SDL2 program that opens a 1280x720 window
 * without OpenGL, fills and shows one frame, waits 10 ms and exits. bench/startup.sh builds it and
 * sets the engine's start beside it. */
#include <SDL.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720, 0);
    if (!window) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 32, 48, 96));
    SDL_UpdateWindowSurface(window);
    SDL_Delay(10);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
