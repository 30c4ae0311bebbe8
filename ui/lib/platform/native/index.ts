// The page's only door to native code: commands, channels, events and byte-carrying commands.
export { invoke, type InvokeArgs } from './invoke';
export { invokeBinary } from './binary';
export { Channel } from './channel';
export { listen, once, type EventHandler, type NativeEvent, type UnlistenFn } from './event';
export { errorMessage, isAppError, type AppError, type NativeError } from './errors';
