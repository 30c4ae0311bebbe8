// One record in the native log (standard output and the log file), at one of five levels.
import { invoke } from './invoke';

const levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevel = keyof typeof levels;

export async function log(level: LogLevel, message: string): Promise<void> {
	await invoke('plugin:log|log', { level: levels[level], message });
}

export const trace = (message: string) => log('trace', message);
export const debug = (message: string) => log('debug', message);
export const info = (message: string) => log('info', message);
export const warn = (message: string) => log('warn', message);
export const error = (message: string) => log('error', message);
